// main routine

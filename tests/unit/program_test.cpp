// The real executable without a terminal: the start-up screen, the parameters
// and the whole job with a stand-in command interpreter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "helpers/process.h"
#include "helpers/startup_screen.h"

namespace {

using testing_support::Ran;
using testing_support::ScratchDir;

// Runs the built executable in a scratch directory and checks its exit code, its console bytes and
// the files it leaves there: the list quorbisk.dte, the batch quorbsk.bat and the results
// quorbisk.out. Most tests go through Job, where a shell script named by COMSPEC logs its
// arguments and supplies the list, so the batch can be compared with known input. A few tests
// start the executable directly and add no COMSPEC; the last one also runs the finished batch with
// QCMD_EXE. The list has to exist before the batch can be made, and many checks depend on how far
// a failing run got in that order.
const std::string& kScreen = testing_support::kStartupScreen;

// A job directory and, beside it, a stand-in interpreter that logs its
// arguments and copies a prepared list into place.
struct Job {
    ScratchDir dir;
    // Kept apart from the working directory, so the script, its log and the prepared list cannot
    // be mistaken for files made by the program.
    ScratchDir tools;
    std::vector<std::string> env = testing_support::plain_env();

    // A null list and an empty one differ: with null the script writes no quorbisk.dte at all,
    // with an empty string it makes one of zero bytes.
    explicit Job(const std::string* list = nullptr) {
        // printf repeats its format for each argument, so the log shows where one argument ends
        // and the next begins. Appending makes a second start visible too.
        std::string script = "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + tools.file("args") + "'\n";
        if (list) {
            tools.write("list", *list);
            // The script does not act on the redirection in its arguments, so it has to make the
            // list itself. The relative name lands in the job directory, where run() starts the
            // program.
            script += "cp '" + tools.file("list") + "' quorbisk.dte\n";
        }
        tools.write("comspec", script, 0755);
        // Has to stay the last entry: InterpreterThatCannotStart replaces env.back().
        env.push_back("COMSPEC=" + tools.file("comspec"));
    }
    // Puts the program's path in front as argv[0]. The environment is read at the call, so a test
    // may still change it after construction.
    Ran run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{QUORBISK_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing_support::run(argv, env, dir.path());
    }
    // The script's first action creates the log, so this is true even if a later step of the
    // script failed.
    bool interpreter_ran() const { return tools.exists("args"); }
};

// The values are passed with the quotes the console shows; an empty value shows as one lone quote.
std::string files_and_search(const std::string& files, const std::string& search) {
    return "\r\nFiles: " + files + "\r\nSearch: " + search + "\r\n";
}

TEST(Program, NoTerminalNoParameters) {
    ScratchDir dir;
    Ran r = testing_support::run({QUORBISK_EXE}, testing_support::plain_env(), dir.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, kScreen + "file= parameter missing. END\r\n");
    // The comparison above would still pass if the expected screen held an escape character
    // itself, so this is checked on its own.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir.path() + "')\"").c_str()), 0) << "a file was created";
}

// The missing key has to be noticed before the interpreter is started.
TEST(Program, MissingSearchKey) {
    Job job;
    Ran r = job.run({"file=*.txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, kScreen + "search= parameter string missing. END\r\n");
    EXPECT_FALSE(job.interpreter_ran());
}

// The rows treat the arguments as one lower-case text joined by blanks, in which a value runs from
// its key to the other key or to the end. In "profile=a research=b" the keys are found inside the
// longer words, so the file value is "a re". In "search=file=x file=*.c" the first file= counts,
// which leaves the search text empty and keeps the second file= as part of the value.
TEST(Program, ParametersAsShown) {
    struct Case {
        std::vector<std::string> argv;
        std::string files, search;
    } cases[] = {
        {{"file=\"*.htm\"", "search=\"zilk\""}, "\"*.htm\"", "\"zilk\""},
        {{"search=abc", "file=x.txt"}, "\"x.txt\"", "\"abc\""},
        {{"file=", "search="}, "\"", "\""},
        {{"file=*.txt ", "search=  two words "}, "\"*.txt\"", "\"two words\""},
        {{"FILE=*.TXT", "Search=ZILK"}, "\"*.txt\"", "\"zilk\""},
        {{"search=file=x", "file=*.c"}, "\"x file=*.c\"", "\""},
        {{"profile=a", "research=b"}, "\"a re\"", "\"b\""},
        {{"/x", "file=a", "search=b"}, "\"a\"", "\"b\""},
    };
    std::string empty;
    for (const Case& c : cases) {
        Job job(&empty);
        Ran r = job.run(c.argv);
        EXPECT_EQ(r.out.substr(0, kScreen.size()), kScreen);
        // Cut to the expected length, so whatever the job prints afterwards has no influence here.
        EXPECT_EQ(r.out.substr(kScreen.size(), files_and_search(c.files, c.search).size()),
                  files_and_search(c.files, c.search))
            << c.argv[0];
    }
}

// Each list line gives one find line and adds one to the count, even when it is empty or lacks a
// line end. Its blanks are kept, and the program's own files are not left out.
TEST(Job, ListBecomesBatch) {
    struct Case {
        const char* name;
        std::string list;
        std::string batch;
        const char* count;
    } cases[] = {
        {"empty list", "", "", " 0 "},
        {"three lines", "/t/a.txt\r\n/t/b.txt\r\n/t/c.txt\r\n",
         "find \"zilk\" /I \"/t/a.txt\" >>quorbisk.out\r\nfind \"zilk\" /I \"/t/b.txt\" >>quorbisk.out\r\n"
         "find \"zilk\" /I \"/t/c.txt\" >>quorbisk.out\r\n",
         " 3 "},
        {"empty lines are counted", "\r\n\r\n", "find \"zilk\" /I \"\" >>quorbisk.out\r\nfind \"zilk\" /I \"\" >>quorbisk.out\r\n", " 2 "},
        {"blanks kept", "  a b  \r\n", "find \"zilk\" /I \"  a b  \" >>quorbisk.out\r\n", " 1 "},
        {"last line without line end", "x", "find \"zilk\" /I \"x\" >>quorbisk.out\r\n", " 1 "},
        {"own files listed", "/t/quorbisk.dte\r\n/t/quorbsk.bat\r\n/t/quorbisk.out\r\n",
         "find \"zilk\" /I \"/t/quorbisk.dte\" >>quorbisk.out\r\nfind \"zilk\" /I \"/t/quorbsk.bat\" >>quorbisk.out\r\n"
         "find \"zilk\" /I \"/t/quorbisk.out\" >>quorbisk.out\r\n",
         " 3 "},
    };
    for (const Case& c : cases) {
        Job job(&c.list);
        // Longer than every expected batch, so writing over it without truncating would leave a
        // tail of "o" and fail the comparison.
        job.dir.write("quorbsk.bat", std::string(5000, 'o'));  // an old, longer batch
        // The batch appends with >>, so old results would mix with new ones unless the program
        // empties this file.
        job.dir.write("quorbisk.out", "old results\r\n");
        Ran r = job.run({"file=*.txt", "search=zilk"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(job.dir.read("quorbsk.bat"), c.batch) << c.name;
        EXPECT_EQ(job.dir.read("quorbisk.out"), "") << c.name;
        EXPECT_EQ(job.dir.read("quorbisk.dte"), c.list) << c.name;
        EXPECT_EQ(r.out, kScreen + files_and_search("\"*.txt\"", "\"zilk\"") + "Found" + c.count + "files.\r\n")
            << c.name;
        // The whole dir command travels as a single argument after /C, and the log holds one start
        // only.
        EXPECT_EQ(job.tools.read("args"), "/C|dir \"*.txt\" /b /s >quorbisk.dte|");
    }
}

// The path has 1000 characters, the slash included, and must be neither cut nor split over two
// commands.
TEST(Job, LongLineWrittenWhole) {
    std::string path = "/" + std::string(999, 'p');
    std::string list = path + "\r\n";
    Job job(&list);
    job.run({"file=*", "search=x"});
    EXPECT_EQ(job.dir.read("quorbsk.bat"), "find \"x\" /I \"" + path + "\" >>quorbisk.out\r\n");
}

TEST(Job, PatternLengthLimit) {
    // The dir command line may hold 124 characters: 24 fixed, 100 of pattern with its quotes.
    std::string empty;
    // "dir " takes 4 characters and " /b /s >quorbisk.dte" takes 20. A pattern of 100 therefore
    // makes 124 and passes, while 101 makes 125 and is refused.
    for (std::size_t length : {100u, 101u}) {
        Job job(&empty);
        // The quotes count towards the length: 98 letters and two quotes make 100.
        std::string pattern = "\"" + std::string(length - 2, 'a') + "\"";
        job.dir.write("quorbisk.out", "old");
        Ran r = job.run({"file=" + pattern, "search=x"});
        EXPECT_EQ(r.exit_code, length == 100 ? 0 : 1);
        if (length == 100) {
            EXPECT_TRUE(job.interpreter_ran());
            EXPECT_NE(r.out.find("Found 0 files.\r\n"), std::string::npos);
        } else {
            EXPECT_FALSE(job.interpreter_ran());
            // \x84 is the a-umlaut in DOS code pages 437 and 850. The expected text stops before
            // the line number, so the test does not depend on it.
            EXPECT_NE(r.out.find("\r\nUnzul\x84ssiger Funktionsaufruf in Zeile "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(" Modul QUORBISK an Adresse 0011:0010\r\n"), std::string::npos) << r.out;
            // The refusal comes before any file is touched: no batch, no list, and the old results
            // still in place.
            EXPECT_FALSE(job.dir.exists("quorbsk.bat"));
            EXPECT_FALSE(job.dir.exists("quorbisk.dte"));
            EXPECT_EQ(job.dir.read("quorbisk.out"), "old");
        }
    }
}

TEST(Job, MissingListFile) {
    Job job;  // the interpreter writes nothing
    Ran r = job.run({"file=*.txt", "search=x"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("\r\nDatei nicht gefunden in Zeile "), std::string::npos) << r.out;
    // A different address from the 0011:0010 of a refused call, so the two failures can be told
    // apart.
    EXPECT_NE(r.out.find(" an Adresse 0011:0030\r\n"), std::string::npos);
    // The missing list must be noticed before the batch is created.
    EXPECT_FALSE(job.dir.exists("quorbsk.bat"));
}

// COMSPEC names, in turn, a missing path, a directory, a file without execute permission, and an
// executable file with neither a binary format nor a #! line. For the last one exec fails with
// ENOEXEC, where execvp would retry it with sh.
TEST(Job, InterpreterThatCannotStart) {
    struct Case {
        std::string comspec;
        int mode;
    } cases[] = {{"/nonexistent/qcmd", 0}, {"dir-as-comspec", 0}, {"not-a-program", 0644}, {"no-format", 0755}};
    for (const Case& c : cases) {
        Job job;
        std::string path = c.comspec;
        if (c.comspec == "dir-as-comspec") {
            path = job.tools.file("d");
            ::mkdir(path.c_str(), 0755);
        } else if (c.comspec[0] != '/') {
            path = job.tools.file(c.comspec);
            job.tools.write(c.comspec, "just text\n", c.mode);
        }
        // Replaces the working script's entry; appending would leave two COMSPEC entries.
        job.env.back() = "COMSPEC=" + path;
        Ran r = job.run({"file=*.txt", "search=x"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("\r\nUnzul\x84ssiger Funktionsaufruf in Zeile "), std::string::npos) << c.comspec << r.out;
        EXPECT_EQ(r.out.find("Found"), std::string::npos);
        EXPECT_FALSE(job.dir.exists("quorbsk.bat"));
    }
}

// The third line is too long, so the run fails halfway: the two lines before it are already in the
// batch, and the fourth is never reached.
TEST(Job, ListLineTooLongForAText) {
    std::string list = "/t/a\r\n/t/b\r\n" + std::string(40000, 'x') + "\r\n/t/c\r\n";
    Job job(&list);
    job.dir.write("quorbisk.out", "old results");
    Ran r = job.run({"file=*", "search=x"});
    EXPECT_EQ(r.exit_code, 1);
    // "Found" is already on the console when the long line fails, so the message follows it
    // directly, with no count between.
    EXPECT_NE(r.out.find("Found\r\nUnzul\x84ssiger Funktionsaufruf in Zeile "), std::string::npos) << r.out;
    EXPECT_EQ(job.dir.read("quorbsk.bat"),
              "find \"x\" /I \"/t/a\" >>quorbisk.out\r\nfind \"x\" /I \"/t/b\" >>quorbisk.out\r\n");
    // A complete run leaves this file empty, so it may be emptied only after the whole list has
    // been worked through.
    EXPECT_EQ(job.dir.read("quorbisk.out"), "old results");
}

TEST(Job, ConsoleShowsValuesAsTheyAreBatchHasThemMended) {
    // The lone LF in the third name does not end a list line, only CR LF does. In the batch a
    // percent sign is doubled, because expansion turns %% back into %, and a quote or LF becomes
    // "?", because it would end the quoted name or the line.
    std::string list = "/t/50%.txt\r\n/t/say \"hi\".txt\r\n/t/two\nlines.txt\r\n";
    Job job(&list);
    Ran r = job.run({"file=*", "search=100%"});
    EXPECT_NE(r.out.find("Search: \"100%\"\r\n"), std::string::npos);
    EXPECT_EQ(job.dir.read("quorbsk.bat"),
              "find \"100%%\" /I \"/t/50%%.txt\" >>quorbisk.out\r\n"
              "find \"100%%\" /I \"/t/say ?hi?.txt\" >>quorbisk.out\r\n"
              "find \"100%%\" /I \"/t/two?lines.txt\" >>quorbisk.out\r\n");
}

// A CR typed into the command line: at its very end it ends the tail; inside
// the search text no line can match it, and the count is still shown.
TEST(Job, CarriageReturnInTheCommandLine) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        // The console writes a CR as CR LF, so the second row's text breaks after "say".
        const char* shown;  // the search line as the console writes it
        std::string batch;
    } cases[] = {
        {"at the end", {"file=*.txt", "search=zilk\r"}, "Search: \"zilk\"\r\n",
         "find \"zilk\" /I \"/t/a.txt\" >>quorbisk.out\r\nfind \"zilk\" /I \"/t/b.txt\" >>quorbisk.out\r\n"},
        {"inside the search text", {"file=*.txt", "search=say\r\"x"}, "Search: \"say\r\n\"x\"\r\n", ""},
    };
    const std::string list = "/t/a.txt\r\n/t/b.txt\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(&list);
        job.dir.write("quorbisk.out", "old results\r\n");
        Ran r = job.run(c.argv);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Found 2 files.\r\n"), std::string::npos) << r.out;
        // Empty in the second row although the count is still 2: the count is of list lines, not
        // of commands written.
        EXPECT_EQ(job.dir.read("quorbsk.bat"), c.batch);
        EXPECT_EQ(job.dir.read("quorbisk.out"), "");
    }
}

// The real dir makes the list here. sub/b.TXT shows that subdirectories are searched and case is
// ignored, and c.doc must stay out. b.TXT lacks the search text but is still listed, since
// contents matter only once the batch runs.
TEST(Job, DefaultInterpreterIsTheQcmdBesideTheProgram) {
    ScratchDir dir;
    dir.write("a.txt", "zilk\r\n");
    ::mkdir(dir.file("sub").c_str(), 0755);
    dir.write("sub/b.TXT", "no\r\n");
    dir.write("c.doc", "zilk\r\n");
    Ran r = testing_support::run({QUORBISK_EXE, "file=*.txt", "search=zilk"}, testing_support::plain_env(),
                                 dir.path());
    EXPECT_NE(r.out.find("Found 2 files.\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("quorbsk.bat"), "find \"zilk\" /I \"" + dir.file("a.txt") + "\" >>quorbisk.out\r\n" +
                                           "find \"zilk\" /I \"" + dir.file("sub/b.TXT") + "\" >>quorbisk.out\r\n");
}

}  // namespace

namespace {

// The search batch is run as commands later: no name in the tree and no
// search text may change what its lines do.
TEST(Job, CraftedNamesRunNoCommandOfTheirOwn) {
    const char* searches[] = {"search=", "search=a\"b", "search=\"", "search=100%"};
    for (const char* search : searches) {
        ScratchDir dir;
        // If a name got out of its quotes or its line, the rest of it would act as a redirection
        // and create an evil file.
        dir.write("x >evil1.txt", "a\"b 100% line\r\n");
        dir.write("y\" >evil2.txt", "plain\r\n");
        dir.write("z\n>evil3.txt", "a\"b\r\n");
        // Without doubled percent signs, expansion would put the value of PATH into this name.
        dir.write("w%PATH%.txt", "100%\r\n");
        Ran r = testing_support::run({QUORBISK_EXE, "file=*.txt", search}, testing_support::plain_env(), dir.path());
        // Stops here if a name is missing from the list, since the absence of evil files would
        // then prove nothing.
        ASSERT_NE(r.out.find("Found 4 files.\r\n"), std::string::npos) << search << r.out;
        // Runs in the same directory, because the batch names its output relatively and a stray
        // redirection would land there too.
        Ran batch = testing_support::run({QCMD_EXE, "quorbsk.bat"}, testing_support::plain_env(), dir.path());
        for (const char* evil : {"evil1.txt", "evil2.txt", "evil3.txt"}) EXPECT_FALSE(dir.exists(evil)) << search;
        std::string results = dir.read("quorbisk.out");
        // Each file was searched once: one heading a file.
        std::size_t headings = 0;
        for (auto at = results.find("---------- "); at != std::string::npos; at = results.find("---------- ", at + 1))
            ++headings;
        EXPECT_EQ(headings, 4u) << search << results;
        EXPECT_NE(results.find("---------- " + dir.file("x >evil1.txt") + "\r\n"), std::string::npos) << results;
        if (std::string(search) == "search=a\"b") {
            EXPECT_NE(results.find("a\"b 100% line\r\n"), std::string::npos) << results;
        }
        if (std::string(search) == "search=100%") {
            // The line end in front makes this a whole line, the content of w%PATH%.txt, so that
            // file was opened under its real name.
            EXPECT_NE(results.find("\r\n100%\r\n"), std::string::npos) << results;
        }
    }
}

}  // namespace

// The message table: every fixed text the run time writes by itself, as code
// page 437 bytes (0x81 u-umlaut, 0x84 a-umlaut, 0x94 o-umlaut, 0xE1 sharp s).
#include <array>
#include <cstdint>
#include <string>

#include "support/errors.h"

namespace support {
namespace {

// Turns a 16-bit id into its fixed text by scanning a constant table. A run-time error code takes
// one step more: error_text maps it to a table id and then goes through the same lookup. Nothing
// is changed at run time, and an unknown id gives an empty string.
struct Entry {
    uint16_t id;
    // A hex escape swallows the hex digits behind it, so a text is split into two literals where
    // the next letter is a to f, as in "ge\x94" "ffnet".
    const char* text;
};

// In ascending order of message id.
constexpr Entry kMessages[] = {
    {0x1005, "Unzul\x84ssiger Funktionsaufruf"},
    {0x1007, "Speicherkapazit\x84t reicht nicht aus"},
    {0x100E, "Platz f\x81r Zeichenkette nicht ausreichend"},
    {0x1018, "Laufzeitfehler am Ger\x84t"},
    {0x1019, "Ger\x84tefehler"},
    {0x101B, "Papier zu Ende"},
    {0x1034, "Falscher Dateiname oder Dateinummer"},
    {0x1035, "Datei nicht gefunden"},
    {0x1036, "Falscher Dateimodus"},
    {0x1037, "Datei bereits ge\x94" "ffnet"},
    {0x1039, "Ger\x84te-E/A-Fehler"},
    {0x103D, "Diskette/Festplatte voll"},
    {0x103E, "Eingabe nach Dateiende"},
    {0x103F, "Falsche Datensatznummer"},
    {0x1040, "Unzul\x84ssiger Dateiname"},
    {0x1043, "Zu viele Dateien"},
    {0x1044, "Ger\x84t nicht verf\x81gbar"},
    {0x1046, "Zugriff nicht gestattet"},
    {0x1047, "Diskette nicht bereit"},
    {0x1048, "Datentr\x84gerfehler"},
    {0x104B, "Pfad-/Datei-Zugriffsfehler"},
    {0x104C, "Pfad nicht gefunden"},
    {0x8007, "Beliebige Taste zum Fortsetzen dr\x81" "cken"},
    {0x8008, " in "},
    {0x8009, " von "},
    {0x800A, "Zeile "},
    {0x800B, "Modul "},
    {0x800C, " an Adresse "},
    {0x800D, "*Unterbrochen*"},
    {0x9000, "Zeichenkettenbereich besch\x84" "digt"},
    {0x9400, "Keine Zeilennummer in "},
    {0x9800, "DOS 2.10 oder h\x94here Version erforderlich"},
    {0x9802, "Speicherkapazit\x84t reicht nicht aus"},
    {0x9803, "DOS-Speicherbereich Fehler"},
    {0x9804, "Far Heap besch\x84" "digt"},
    {0x9A00, "R6000\r\n- Stapel\x81" "berlauf"},
    {0x9AFF, "Laufzeitfehler "},
};

}  // namespace

// The scan does not rely on the order of the ids; with a duplicate id the earlier entry would win.
std::string message_text(uint16_t id) {
    for (const auto& e : kMessages)
        if (e.id == id) return e.text;
    // No error is raised here, so an id without an entry silently leaves a gap in the caller's
    // output.
    return {};
}

std::string error_text(uint16_t code) {
    // Codes below 0x100 are moved up: 5 looks up 0x1005. Larger ones, such as 0x9804, are ids
    // already.
    return message_text(code < 0x100 ? static_cast<uint16_t>(0x1000 + code) : code);
}

}  // namespace support

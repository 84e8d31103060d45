// What a setup program's archive holds, shared by the runtime that reads it and
// the packager that writes it: the entry names, which record file goes where,
// the background images and the marker the packager writes the setup record
// over. Each fact is written here once; the container itself is archive.h, the
// record's fields startup/setup_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Entries ----------------------------------------------------------------------
//
// In the order the packager adds them:
//   MAIN          stored, unmasked, at offset 0: the runtime itself, with the
//                 setup record written over its marker; the head of the file
//   File1 .. FileN      file i of the record's list (file 0 has no entry: the
//                 installer builds the uninstaller from MAIN and the images)
//   BLUE .. WHITEBLUE   the eight background images (BackgroundImageNames)
//   UNINSTALLER   optional: the uninstaller built and signed at package time;
//                 when present the installer writes it as file 0 instead of
//                 building one from MAIN
//   INTEGRITY     optional inline entry: the whole-file check (signature.h)

inline constexpr char MainEntryName[] = "MAIN";
inline constexpr char PresignedUninstallerEntryName[] = "UNINSTALLER";
inline constexpr char IntegrityEntryName[] = "INTEGRITY";

// Prefix of the file entries: file i is "File<i>".
inline constexpr char FileEntryPrefix[] = "File";
// An entry name with its NUL, as the directory stores it (15 characters at most).
struct EntryNameText {
  char text[16];
};
// The entry name of file index i (1 and above): "File<i>".
EntryNameText FileEntryName(int index);

// Files from this index on install into the Samples folder of the installation
// directory; files 0 to 3 into the directory itself. File 0 is the uninstaller,
// file 1 the product's main program.
inline constexpr int SamplesFirstIndex = 4;
// Files 2 and 3 install beside the main program: the files between it and the samples.
inline constexpr int FilesBesideMainProgram = SamplesFirstIndex - 2;
inline constexpr char SamplesFolderName[] = "Samples";

// --- Background images ---------------------------------------------------------------
//
// Archive entries by slot 0 to 7, each a BMP of the slot's own size. The runtime
// loads them in this order and the installer copies them, in this order, into
// the uninstaller.
inline constexpr int BackgroundImageCount = 8;
inline constexpr const char* BackgroundImageNames[BackgroundImageCount] = {
    "BLUE", "DIMENSION", "LOGO", "BRENVALDT", "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE",
};
inline constexpr int32_t BackgroundImageWidths[BackgroundImageCount] = {256, 466, 226, 205, 64, 220, 64, 64};
inline constexpr int32_t BackgroundImageHeights[BackgroundImageCount] = {128, 80, 153, 32, 11, 96, 10, 10};

// --- The setup record's place in MAIN ---------------------------------------------------
//
// An unpackaged runtime holds the record marker where its record goes; the
// packager writes the record's container (tag, length, enciphered body) over
// it, and the installer's record scan finds it there again when it copies MAIN.

// Container tag, the bytes "3U3G".
inline constexpr uint32_t SetupRecordTag = 0x47335533;
// Container lengths at or above this are refused.
inline constexpr int32_t SetupRecordLengthLimit = 2048;
// Body bytes of the record this program carries (startup/setup_record.h lays
// them out; archive/record_container.h reads and writes the container).
inline constexpr int32_t SetupRecordBodySize = 1052;
static_assert(SetupRecordBodySize < SetupRecordLengthLimit);

// The two little-endian words of the marker: 0x474C5531 then 0x474C5532.
inline constexpr uint32_t RecordMarkerFirstWord = 0x474C5531;
inline constexpr uint32_t RecordMarkerSecondWord = 0x474C5532;
inline constexpr size_t RecordMarkerSize = 8;
static_assert(RecordMarkerSecondWord == RecordMarkerFirstWord + 1);

// True when the 8 bytes at p are the record marker. The two words are never
// stored side by side in the program, so the marker occurs once in its image.
bool IsRecordMarker(const uint8_t* p);

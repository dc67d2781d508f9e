// The installation folder as the program under Wine is given it, for upgrade-kit check and apply:
// its Windows path, and that path in the bytes of the ANSI code page, which the program's
// 259-character rule counts.
#pragma once
#include <string>

// The code page programs get when none is named: Wine's under LC_ALL=C or an English locale.
constexpr unsigned DEFAULT_CODE_PAGE = 1252;

// The folder the program would be given, as check and apply take it, with the backslash that the
// folder prompt would add: given (--folder's Windows text) when it is not empty, otherwise the
// native folder as a program under Wine sees it, C:\... inside a prefix's drive_c, Z:\... for any
// other.
std::string ProgramFolderOf(const std::string& given, const std::string& nativeFolder);

// The UTF-8 text in the bytes of Windows code page codePage ("CP1252", ...). False with *error
// when a character has no place in it (the program could not be given that folder) or the code
// page is unknown here.
bool EncodeInCodePage(const std::string& text, unsigned codePage, std::string* encoded, std::string* error);

// "--codepage 932": the number, or false for what is none.
bool ParseCodePage(const std::string& text, unsigned* codePage);

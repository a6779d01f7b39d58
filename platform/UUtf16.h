// UTF-8 (the program's text) and UTF-16 (Windows'): the conversions every
// Windows edge needs, and the names of programs as Windows compares them.
// Windows only.
#pragma once

#ifdef _WIN32
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view Text);
std::string WideToUtf8(std::wstring_view Text);
// At most MaxUnits UTF-16 units of the text, never splitting a surrogate pair:
// what a fixed-size field of the shell can hold.
std::wstring Utf8ToWideCut(std::string_view Text, size_t MaxUnits);
// The file name, without its folder, of the program a process runs (opened
// with PROCESS_QUERY_LIMITED_INFORMATION); nullopt when Windows does not tell.
std::optional<std::wstring> ProgramFileName(void* Process);
// The full path of that program file.
std::optional<std::wstring> ProgramPath(void* Process);
// Names the same program file: an ordinal comparison ignoring case, as the
// file system compares names.
bool SameFileName(const std::wstring& A, const wchar_t* B);
#endif

/*
 * Cuts and joins Windows paths and splits command lines purely as text. The path functions look
 * for the last backslash, colon or, for extensions, dot, and derive both halves from that one
 * position. The destination functions and the archive name test are built from these smaller
 * pieces. Nothing is shared between calls, and arguments are left unchanged.
 */
#include "core/path_rules.hpp"

#include <algorithm>

namespace brevix {
namespace {

// Index of the last character of path found in delims, or npos.
size_t LastOf(const std::wstring& path, const wchar_t* delims) {
    return path.find_last_of(delims);
}

bool IsBlankOrControl(wchar_t c) {
    // Everything up to the space counts, so tab, line breaks and NUL are blanks too.
    return c <= L' ';
}

} // namespace

std::wstring FolderPart(const std::wstring& path) {
    // The colon counts as a separator, so "C:a.rar" splits into "C:" and "a.rar".
    const size_t at = LastOf(path, L"\\:");
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}

std::wstring FileNamePart(const std::wstring& path) {
    const size_t at = LastOf(path, L"\\:");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

std::wstring ExtensionPart(const std::wstring& path) {
    // Separators are searched along with the dot, so a dot in a folder name is not taken for an
    // extension: "C:\a.b\name" stops at the last backslash and yields "".
    const size_t at = LastOf(path, L".\\:");
    if (at == std::wstring::npos || path[at] != L'.') return {};
    return path.substr(at);
}

std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& ext) {
    const size_t at = LastOf(path, L".\\:");
    if (at == std::wstring::npos || path[at] != L'.') return path + ext;
    return path.substr(0, at) + ext;
}

std::wstring WithSeparator(const std::wstring& path) {
    if (!path.empty() && path.back() == L'\\') return path;
    return path + L'\\';
}

std::wstring WithoutSeparator(const std::wstring& path) {
    // Only one separator goes, so "C:\" becomes "C:".
    if (!path.empty() && path.back() == L'\\') return path.substr(0, path.size() - 1);
    return path;
}

std::wstring BlankQuotes(const std::wstring& s) {
    std::wstring out = s;
    // Quotes turn into blanks before the trimming below, which then removes the outer ones; a
    // quote in the middle stays as a space.
    for (wchar_t& c : out)
        if (c == L'"') c = L' ';
    size_t first = 0;
    while (first < out.size() && IsBlankOrControl(out[first])) ++first;
    size_t last = out.size();
    while (last > first && IsBlankOrControl(out[last - 1])) --last;
    return out.substr(first, last - first);
}

std::wstring AsciiLower(const std::wstring& s) {
    std::wstring out = s;
    // Only A to Z change, so the result does not depend on the locale.
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
    std::vector<std::wstring> args;
    size_t i = 0;
    // The command line ends at its first NUL, as the system's string does.
    const size_t end = std::min(commandLine.size(), commandLine.find(L'\0'));
    for (;;) {
        // Blanks and empty pairs may alternate, so both are skipped until neither is found;
        // otherwise "" would start an argument of its own.
        for (;;) {
            while (i < end && IsBlankOrControl(commandLine[i])) ++i;
            if (i + 1 < end && commandLine[i] == L'"' && commandLine[i + 1] == L'"')
                i += 2;
            else
                break;
        }
        if (i >= end) break;
        std::wstring arg;
        while (i < end && !IsBlankOrControl(commandLine[i])) {
            // A quoted stretch joins the text around it, blanks included: a"b c"d gives the single
            // argument ab cd. Without a closing quote it runs to the end.
            if (commandLine[i] == L'"') {
                ++i;
                while (i < end && commandLine[i] != L'"') arg += commandLine[i++];
                if (i < end) ++i;
            } else {
                arg += commandLine[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::wstring DestinationFor(const std::wstring& archive) {
    return ReplaceExtension(archive, L".exe");
}

std::wstring DestinationInFolder(const std::wstring& folder, const std::wstring& archive) {
    // The archive's own folder is dropped first, so "D:\x\a.rar" with folder "C:\out" gives
    // "C:\out\a.exe".
    return WithSeparator(folder) + ReplaceExtension(FileNamePart(archive), L".exe");
}

bool IsRarName(const std::wstring& path) {
    return AsciiLower(ExtensionPart(path)) == L".rar";
}

} // namespace brevix

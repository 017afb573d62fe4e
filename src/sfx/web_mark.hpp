#pragma once
// The mark of the web: a self-extractor downloaded from the internet carries
// a Zone.Identifier stream, and what it extracts carries the same, as with
// Windows' own archive extraction, so that the system still treats the
// extracted files as downloaded (SmartScreen, Office's protected view).
#include <string>

namespace sfx {

// Reads the Zone.Identifier stream of the module's own file, once, before
// extraction; nothing is marked when the file has none.
void loadWebMark(const std::wstring& self);
// Gives a file that was just written the module's Zone.Identifier stream.
// A destination that cannot hold streams (FAT) is left as it is.
void copyWebMark(const std::wstring& file);

} // namespace sfx

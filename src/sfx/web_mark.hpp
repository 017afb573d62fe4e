#pragma once
// The mark of the web: a self-extractor downloaded from the internet carries
// a Zone.Identifier stream, and what it extracts carries the same, as with
// Windows' own archive extraction, so that the system still treats the
// extracted files as downloaded (SmartScreen, Office's protected view).
#include <string>

namespace sfx {

// Reads the Zone.Identifier stream of the module's own file, once, before
// extraction. Empty when the file has none; a stream that is there but cannot
// be read whole gives the plain Internet-zone mark instead, never none.
void loadWebMark(const std::wstring& self);
// What every created file gets as its stream (the file system writes it).
const std::string& webMark();

} // namespace sfx

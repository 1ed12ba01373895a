// The readable form of tagged chunk files: nested "chunk TAG NUMBER" ...
// "end" blocks and one typed field per line. Compiling the text gives the
// file's bytes; dumping a file gives its text back, so that text -> file ->
// text is the identity for the canonical form the dump writes.
//
//   # a comment                 blank lines and comments are skipped
//   chunk BODY 0                TAG is four characters; NUMBER 0..4294967295
//     text name "nylon"         \" \\ and \xHH escapes
//     byte isSimplifiedBody 1   byte, short, long and float: any number of values
//     float equalizer 0 0 1000 0.5
//     raw odd 4 2 3f800000      type code, stored count, the data in hex
//   end
//
// The dump writes two spaces per level, floats as the shortest text that
// reads back to the same bits, a name or tag that starts with # or " as a
// quoted text, and a field whose data is not what its type and count say (or
// a float that is not a number) as raw.
#pragma once
#include <string>

namespace guitardata {

// false with the line number and the reason.
bool CompileChunkText(const std::string& text, std::string& bytes, std::string& error);
// false with the byte offset and the reason for a damaged file.
bool DumpChunkBytes(const std::string& bytes, std::string& text, std::string& error);

}  // namespace guitardata

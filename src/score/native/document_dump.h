// The canonical text dump of a document: what a reader read, one fact per
// line, indented by level, in a fixed order, with no addresses, times of
// reading or other run-to-run noise, so that two dumps diff line by line.
// Every reader of outside files (native scores, MIDI, MusicXML, ABC,
// modules) prints through it: a document is dumped the same way whatever
// it was read from. Kept blocks print their tag, count, size and a hash.
#pragma once
#include <string>

#include "score/document_record.h"

std::string DumpDocument(const DocumentRecord* document);

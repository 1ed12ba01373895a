// Staff identifiers: unique within the document, drawn from its last
// identifier, shared with the score views.
#pragma once

struct DocumentRecord;

// Over the current score's staves: a repeated identifier is kept by its
// first staff only, and every staff without one is given the next.
void AssignStaffIdentifiers(DocumentRecord* document);

// Resource files (".rsr", the classic layout of resource_map.h), read only:
// the chain of open files, the getters, string lists, version words and
// texts, and the digital-instrument template's byte swap.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"

constexpr size_t kResourcePathSize = 1024;  // folder and file name fields, terminator included

struct ResourceFileRecord;

// One resource of an open file. The data handle belongs to the entry until
// DetachResource; an empty handle stands for a resource not yet loaded.
struct ResourceEntry {
  FourCharTag type;
  int16_t id;
  uint8_t attributes;
  char* name;             // zero-terminated copy, or null
  uint32_t dataPosition;  // absolute position of the data's length word
  Handle data;
  int16_t fileRefNum;
  uint32_t dataLength;    // checked against the data area at open
};

// Files and the chain.
int16_t OpenResFile(const char* name);
int16_t OpenResourceFileByName(const char* name);
// Opens the file at a path anywhere (relative to the current folder); a file
// too short for its header is not opened (-1, no alert).
int16_t OpenResFileAtPath(const char* path);
int16_t OpenRsrcFolderResourceFile(const char* name);
int16_t OpenResourceFileOrReport(const char* name, int16_t quiet);
void CloseResFile(int16_t refNum);
ResourceFileRecord* UseResFile(int16_t refNum);
int16_t CurResFile();
int16_t GetCurrentResFileChainHead();
int16_t GetHandleResFile(Handle resource);
void SetResLoad(bool load);
bool GetResLoad();
OSErr ResError();

// The record's own fields, for callers that hold one.
int16_t ResourceFileRefNum(const ResourceFileRecord* record);
const char* ResourceFileFolder(const ResourceFileRecord* record);  // ends with "/"
const char* ResourceFileName(const ResourceFileRecord* record);

// Resources.
Handle GetResource(FourCharTag type, int16_t id);
Handle GetResourceShort(FourCharTag type, int16_t id);
Handle Get1Resource(FourCharTag type, int16_t id);
Handle Get1ResourceShort(FourCharTag type, int16_t id);
Handle Get1IndResource(FourCharTag type, int16_t index);
Handle Get1IndResourceShort(FourCharTag type, int16_t index);
int16_t Count1Resources(FourCharTag type);
// The types of the current file, in map order (index from 1); 0 when none.
int16_t Count1Types();
FourCharTag Get1IndType(int16_t index);
void ReleaseResource(Handle resource);
void ReleaseResourceWrapper(Handle resource);
void DetachResource(Handle resource);
void DetachResourceWrapper(Handle resource);
// Each out-value may be null; name receives at most 256 bytes.
void GetResInfo(Handle resource, int16_t* id, FourCharTag* type, char* name);

// String lists ('STR#': a big-endian count, then length-prefixed strings).
// destination holds 256 bytes; it is left empty when the item is missing.
void GetIndStringFromResource(char* destination, int16_t listId, int16_t index);
// The item of a 'STR#' list held in a handle; false when the list is
// damaged (count or lengths past its end) or the index is out of range.
bool GetIndStringFromHandle(Handle list, int16_t index, char* destination);
int16_t CountStringsInHandle(Handle list);  // 0 for a damaged list

int16_t GetResourceFileVersion(int16_t refNum);
int32_t VersionStringToNumber(const char* version);

// The 'Dgig' template: 4700 bytes, converted between file (big-endian) and host order.
constexpr int32_t kDgigTemplateSize = 4700;
void CvtTmplDgigInterne(void* tmpl, int32_t numberOfSounds);
void SwapDigitalInstrumentTemplate(void* tmpl, bool fileToHost);
void SwapThreeLongs(uint32_t values[3]);

int64_t GetStreamLength(FILE* stream);

// Test hook: close every open file and put the chain back to its start.
void CloseAllResourceFilesForTesting();

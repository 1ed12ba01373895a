// The player's identity: its name and place in the maker's product list, its
// version texts, the per-language resource file and the user's documents
// folder found at start-up. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The program's place in the maker's product list (4); its two-letter code
// is the foundation's GetProductCode.
int GetProductIndex();
void GetProductName(char* buffer, size_t capacity);
// The short version of 'vers' 1 followed by "-64bits"; "" without it.
std::string GetVersionStringForTitle();
// The short version from the program's own resource file, " N" added for a
// portable installation.
std::string GetVersionString();
// Opens the per-language file named by string language + 1 of list 0.
void OpenLanguageResourceFile();
int16_t LanguageResourceFile();
// The user's "Vantrel Documents" folder, "" until start-up found it.
const std::string& GetDocumentsFolderPath();
void SetDocumentsFolderPathForTesting(const std::string& path);
// The program's own resource file, once start-up opened it.
void SetProgramResourceFile(int16_t refNum);
void SetDocumentsFolderPath(const std::string& path);

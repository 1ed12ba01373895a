// The application folder and the paths derived from it. On Linux the
// application is one self-contained, relocatable folder that holds the
// programs and every data file they read: it is both the "bundle" and its
// "Contents" folder. The program finds it from its own executable path;
// CAVELO_APP_DIR (set by the test runner) or the test setter point it at a
// staged folder instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The application folder with its final "/" (empty when unknown).
std::string GetApplicationFolderPath();
// Test hook: use this folder as the application folder (empty: back to normal).
void SetApplicationFolderForTesting(const std::string& folder);

// Records the program's path (null: the running executable), logs it and makes
// its folder current; 1, or 0 when the folder cannot be entered.
int16_t AppFileName(const char* path);
int16_t GetBundleContentsFolder(char* path, size_t capacity);   // with final "/"
int16_t GetAppBundlePath(char* path, size_t capacity);          // no final "/"
int16_t GetAppBundlePathNoExt(char* path, size_t capacity);
int16_t GetAppBundleName(char* name, size_t capacity);

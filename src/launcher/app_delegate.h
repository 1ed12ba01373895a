// The launcher's application: the desktop hands it the documents to open
// (or to print) on its command line, and its delegate passes each on.
#pragma once
#include <string>
#include <vector>

// The delegate's root class; it holds nothing.
struct NSObject {
  virtual ~NSObject() = default;
};

// The open-files and print-file handlers, in that order.
struct AppDelegate : NSObject {
  // Logs "Opening file <i> <file>" and adds an "open" request per file (i from 1).
  virtual void OpenFiles(const std::vector<std::string>& files);
  // Logs "PrintFile file <file>" and adds a "print" request.
  virtual void PrintFile(const std::string& file);
};

// Runs the application for one command line's documents: each goes to the
// delegate (printing when print is set), then the receiving applications are
// woken once each. Without documents it ends at once. Returns the exit status, 0.
int NSApplicationMain(AppDelegate& delegate, bool print, const std::vector<std::string>& files);

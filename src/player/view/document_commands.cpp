#include "player/view/document_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/host/file_panels.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/print_context.h"
#include "pictures/picture_recorder.h"
#include "pictures/picture_text_comments.h"
#include "platform/platform_surface.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/playlist/album_file.h"
#include "player/playlist/play_list_entry.h"
#include "player/view/about_box.h"
#include "player/view/page_pictures.h"
#include "player/printing/print_session.h"
#include "score/document_record.h"
#include "score/native/score_stream.h"
#include "ui/layer_startup.h"
#include "ui/printing/print_record.h"

// ---- Other ----

void PlugInMiseEnPage(PlayerInstance* instance) {
  PlayerDebugLog("PlugInMiseEnPage");
  if (!RunPageSetup()) return;
  DiscardSavedPrintCopies();
  // The view shows the pages of the sheet just chosen.
  if (LayOutInstancePagesAgain(instance)) DisposePagePictures(instance);
}

namespace {

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Where a page of frame (points) is printed on the record's sheet (dots):
// from the paper's corner at its own size, which on the sheet it was laid out
// for is the paper rectangle; a page larger than the sheet (a score's own
// paper printed on another) is shrunk to fit, never stretched.
Rect PrintedPageRect(const Rect& frame, const PrintRecord& r) {
  const Rect& paper = r.paperRect;
  const double w = (frame.right - frame.left) * (r.horizontalResolution / 72.0);
  const double h = (frame.bottom - frame.top) * (r.verticalResolution / 72.0);
  const double paperW = paper.right - paper.left, paperH = paper.bottom - paper.top;
  if (w <= 0 || h <= 0 || (std::abs(w - paperW) <= 1.5 && std::abs(h - paperH) <= 1.5)) return paper;
  const double s = std::min({1.0, paperW / w, paperH / h});
  return Rect{paper.top, paper.left, SaturateToSymmetricInt16(std::lround(paper.top + h * s)),
              SaturateToSymmetricInt16(std::lround(paper.left + w * s))};
}

// The page picture drawn into the printing port, which records it for the
// print job: its paper on the record's paper rectangle (dest, dots).
void DrawPrintedPage(PictureHandle picture, const Rect& dest) {
  if (dest.right <= dest.left || dest.bottom <= dest.top) return;
  DrawPictureWithTextComments(picture, &dest);
}

}  // namespace

void PlugInPrint(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  PlayerDebugLog("PlugInPrint");
  if (!EnsureInstanceDocument(instance)) return;
  Handle record = PrepareToPrint(true, true);
  auto* r = record ? reinterpret_cast<PrintRecord*>(*record) : nullptr;
  if (r && in.document && !in.document->customPaper && !SameRect(in.pageInformation.pageRect, r->pageRect)) {
    // The print panel chose another sheet than the pages were laid out for.
    if (LayOutInstancePagesAgain(instance)) DisposePagePictures(instance);
    r = reinterpret_cast<PrintRecord*>(*record);
  }
  if (r) {
    const bool scrolling = in.scrollViewMode != 0;
    in.scrollViewMode = 0;
    {  // the port the pages were drawn from comes back before the view is redrawn
      ScopedPort keep;
      const uint16_t savedFirst = r->firstPage, savedLast = r->lastPage;
      r->firstPage = 1;
      r->lastPage = 9999;
      in.printing = 1;
      bool printed = false;
      const int32_t first = r->firstPage, last = r->lastPage;
      for (int32_t page = first; page <= last && page <= in.pageCount; ++page) {
        Rect frame{};
        PictureHandle picture = PlugInCreatePictPage(instance, in.document, static_cast<int16_t>(page), &frame);
        if (!picture) break;
        bool failed = false;
        // The record lives in a handle the drawing may move: read it again.
        r = reinterpret_cast<PrintRecord*>(*record);
        const int32_t copies = std::max<int32_t>(r->copies, 1);
        for (int32_t copy = 0; copy < copies && !failed; ++copy) {
          if (!OpenPrintPage(record, 0)) continue;
          r = reinterpret_cast<PrintRecord*>(*record);
          // The page as the view draws it: its paper on the sheet's paper.
          Rect dest = PrintedPageRect(frame, *r);
          if (in.document->printOption == 1 && frame.right > 0 && frame.bottom > 0) {
            // Fitted: the whole page shrunk into the imageable area.
            dest = r->pageRect;
            const double s = std::min(static_cast<double>(dest.right) / frame.right,
                                      static_cast<double>(dest.bottom) / frame.bottom);
            dest.right = SaturateToSymmetricInt16(frame.right * s);
            dest.bottom = SaturateToSymmetricInt16(frame.bottom * s);
          }
          DrawPrintedPage(picture, dest);
          printed = true;
          failed = ImprimePageImprimante() != 0;
        }
        KillPicture(picture);
        if (failed) break;
      }
      if (printed) ClosePrintDocument();
      in.printing = 0;
      r = reinterpret_cast<PrintRecord*>(*record);
      r->firstPage = savedFirst;
      r->lastPage = savedLast;
    }
    in.scrollViewMode = scrolling ? 1 : 0;
    if (scrolling) DisposePagePictures(instance);
  }
  ReleaseInstanceDocument(instance);
}

std::string CopySourceFile(const char* source, const char* destination) {
  // The same file under another name would be emptied before it is read.
  if (IsSameFile(source, destination)) return {};
  switch (CopyFileAtomically(source, destination)) {
    case 0: return {};
    case 1: return "Can't open source file for reading";
    default: return "Can't open destination file for writing";
  }
}

namespace {

// The characters that keep their meaning in HTML text and attributes.
std::string HtmlEscape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += *p;
    }
  }
  return out;
}

// The plug-in page the embedded copy points its readers to.
constexpr const char* kPlugInPageAddress = "https://cavelo.invalid/player/";

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

std::string ViewerPageText(const char* copyName) {
  const char* lines[] = {"<!doctype html public \"-//w3c//dtd html 4.0 transitional//en\">",
                         "<html>",
                         "<head>",
                         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
                         "<meta name=\"GENERATOR\" content=\"Mozilla/4.5 [fr] (Macintosh; U; PPC) [Netscape]\">",
                         "</head>",
                         "<body>"};
  std::string page;
  for (const char* line : lines) page += std::string(line) + "\r";
  page += "<embed src=\"" + HtmlEscape(copyName) +
          "\" width=670 height=628 type=\"application/x-vantrel-music\" pluginspage=\"" + kPlugInPageAddress +
          "\">\r";
  page += "</body>\r</html>\r";
  return page;
}

namespace {

// The stored name of the instance's album entry; empty when it cannot be read.
std::string AlbumEntryName(const PlayerInstance& in) {
  if (!OpenFileStream(in.sourcePath, "rb")) return {};
  PlayListEntry entry{};
  FreeAlbumIndex();
  const bool read = ReadAlbumEntry(in.albumEntry > 0 ? in.albumEntry - 1 : 0, &entry);
  CloseStream();
  return read ? std::string(entry.alternativeTitle) : std::string();
}

// The instance's album entry copied to a new file; a failed copy leaves no
// file behind.
bool ExtractInstanceAlbumEntry(const PlayerInstance& in, const char* name) {
  // The panel's name is in the panel's folder.
  const std::string path = name[0] == '/' ? std::string(name) : CurrentFolderPath() + name;
  const char* destination = path.c_str();
  if (IsSameFile(in.sourcePath, destination)) return false;
  if (!OpenFileStream(in.sourcePath, "rb")) return false;
  FILE* file = std::fopen(destination, "wb");
  if (!file) {
    CloseStream();
    return false;
  }
  FreeAlbumIndex();
  bool ok = ExtractAlbumEntry(in.albumEntry > 0 ? in.albumEntry - 1 : 0, file) != 0;
  ok = std::fclose(file) == 0 && ok;
  CloseStream();
  if (!ok) std::remove(destination);
  return ok;
}

}  // namespace

void PlugInSave(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  PlayerDebugLog("PlugInSave");
  std::string name = "File name";
  const bool album = ClassifyPlayerFile(in.sourceName) == PlayerFileKind::kAlbum;
  if (!album && in.sourceName[0]) name = BaseName(in.sourceName);
  if (album) {
    const std::string entryName = AlbumEntryName(in);
    if (!entryName.empty()) name = BaseName(entryName.c_str());
  }
  PanelReply reply{};
  if (!RunSavePanelForFolder(nullptr, "Save a copy as:", name.c_str(), nullptr, &reply) || !reply.good) return;
  std::string destination = reply.name;
  if (in.viewerInstance) {
    const size_t dot = destination.find_last_of('.');
    const size_t slash = destination.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) destination.resize(dot);
    destination += ".vtq";
  }
  if (album) {
    if (!ExtractInstanceAlbumEntry(in, destination.c_str())) Collapse("Can't open source file for reading");
    return;
  }
  const std::string error = CopySourceFile(in.sourcePath, destination.c_str());
  if (!error.empty()) {
    Collapse("%s", error.c_str());
    return;
  }
  if (in.viewerInstance) {
    std::string page = destination;
    page.resize(page.size() - 3);
    page += "htm";
    const std::string text = ViewerPageText(BaseName(destination.c_str()).c_str());
    if (FILE* file = std::fopen(page.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
}

void ShowAboutBox(PlayerInstance* instance) {
  // A window too small for the box shows it cut at the view's edges.
  instance->aboutShown = 1;
  instance->aboutIsDialog = 0;
  if (GetQDThePort()) DrawAboutBox(instance);
  else RequestInstanceRedraw(instance);
}

void PlugInInfo(PlayerInstance* instance) {
  PlayerDebugLog("PlugInInfo");
  // Without a host there is nothing to ask.
  (void)instance;
}

std::string AuthorMailUrl(const PlayerInstance* instance) {
  if (!instance->authorMail[0]) return {};
  auto encode = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  // The address keeps its "@"; everything else a document gave is data.
  std::string address = instance->authorMail;
  const size_t at = address.find('@');
  std::string encoded = at == std::string::npos
                            ? encode(address)
                            : encode(address.substr(0, at)) + "@" + encode(address.substr(at + 1));
  return "mailto:" + encoded + "?Subject=" + encode(std::string("About your tune '") + instance->sourceName + "'");
}

void MailToAuthor(PlayerInstance* instance) {
  const std::string url = AuthorMailUrl(instance);
  if (!url.empty()) OpenURL(url.c_str());
}

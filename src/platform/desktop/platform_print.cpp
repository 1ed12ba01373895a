#include "platform/platform_print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_gtk.h"
#include "platform/platform_surface_cairo.h"

struct PlatformPrintJob {
  std::string title;
  PlatformPrintSheet sheet;
  std::vector<cairo_surface_t*> pages;  // recordings, replayed by the print operation
  PlatformSurface* open = nullptr;
  bool failed = false;
};

namespace {

GtkPageSetup* gPageSetup = nullptr;
GtkPrintSettings* gSettings = nullptr;
GtkPrinter* gPrinter = nullptr;  // the print panel's choice
std::string gExportFile;
bool gExportChosen = false;
std::string gScript;
bool gScriptChosen = false;

const std::string& PanelScript() {
  if (!gScriptChosen) {
    gScriptChosen = true;
    if (const char* script = std::getenv("CAVELO_PRINT_PANELS")) gScript = script;
  }
  return gScript;
}

template <typename T>
void Replace(T** slot, T* with) {
  if (with) g_object_ref(with);
  if (*slot) g_object_unref(*slot);
  *slot = with;
}

GtkPageSetup* SharedPageSetup() {
  if (!gPageSetup) {
    gPageSetup = gtk_page_setup_new();
    // A4 in whole points, with half-inch margins.
    GtkPaperSize* a4 = gtk_paper_size_new_custom(GTK_PAPER_NAME_A4, "A4", 595, 842, GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(gPageSetup, a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_top_margin(gPageSetup, 36, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(gPageSetup, 36, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(gPageSetup, 36, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(gPageSetup, 36, GTK_UNIT_POINTS);
  }
  return gPageSetup;
}

GtkPrintSettings* SharedSettings() {
  if (!gSettings) gSettings = gtk_print_settings_new();
  return gSettings;
}

// The scripted answer: confirmed or not, its choices applied when confirmed.
bool AnswerFromScript(const std::string& script) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= script.size();) {
    const size_t end = std::min(script.find(';', at), script.size());
    parts.push_back(script.substr(at, end - at));
    at = end + 1;
  }
  if (parts.empty() || parts[0] != "ok") return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const size_t eq = parts[i].find('=');
    if (eq == std::string::npos) continue;
    const std::string key = parts[i].substr(0, eq), value = parts[i].substr(eq + 1);
    if (key == "paper") {
      GtkPaperSize* paper = gtk_paper_size_new(value.c_str());
      if (paper) {
        // The margins stay the sheet's: only the paper changes.
        GtkPageSetup* setup = SharedPageSetup();
        const double m[4] = {gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS),
                             gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS),
                             gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS),
                             gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS)};
        gtk_page_setup_set_paper_size(setup, paper);
        gtk_page_setup_set_top_margin(setup, m[0], GTK_UNIT_POINTS);
        gtk_page_setup_set_bottom_margin(setup, m[1], GTK_UNIT_POINTS);
        gtk_page_setup_set_left_margin(setup, m[2], GTK_UNIT_POINTS);
        gtk_page_setup_set_right_margin(setup, m[3], GTK_UNIT_POINTS);
        gtk_print_settings_set_paper_size(SharedSettings(), paper);
        gtk_paper_size_free(paper);
      }
    } else if (key == "orientation") {
      PlatformSetPrintOrientation(value == "landscape" ? 2 : 1);
    } else if (key == "copies") {
      const long n = std::strtol(value.c_str(), nullptr, 10);
      if (n >= 1 && n <= 999) gtk_print_settings_set_n_copies(SharedSettings(), static_cast<gint>(n));
    } else if (key == "file") {
      PlatformSetPrintExportFile(value.c_str());
    }
  }
  return true;
}

const std::string& ExportFile() {
  if (!gExportChosen) {
    gExportChosen = true;
    if (const char* path = std::getenv("CAVELO_PRINT_EXPORT")) gExportFile = path;
  }
  return gExportFile;
}

PlatformPrintSheet SheetOf(GtkPageSetup* setup) {
  PlatformPrintSheet s{};
  s.paperWidth = gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS);
  s.paperHeight = gtk_page_setup_get_paper_height(setup, GTK_UNIT_POINTS);
  s.left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
  s.top = gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS);
  s.right = s.paperWidth - gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS);
  s.bottom = s.paperHeight - gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS);
  // GTK keeps lengths in millimetres: whole points come back a hair off.
  for (double* v : {&s.paperWidth, &s.paperHeight, &s.left, &s.top, &s.right, &s.bottom})
    *v = std::round(*v * 1000) / 1000;
  // A sheet whose margins leave nothing is printed on whole.
  if (!(s.right - s.left >= 1) || !(s.bottom - s.top >= 1)) {
    s.left = s.top = 0;
    s.right = s.paperWidth;
    s.bottom = s.paperHeight;
  }
  return s;
}

void ReleasePage(cairo_surface_t* page) { cairo_surface_destroy(page); }

// Each recorded page drawn at the origin GTK gives (the imageable area),
// shrunk when the panel's paper is smaller than the one it was laid out on.
void DrawPage(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
  auto* job = static_cast<PlatformPrintJob*>(data);
  if (page < 0 || static_cast<size_t>(page) >= job->pages.size()) return;
  cairo_t* cr = gtk_print_context_get_cairo_context(context);
  const double w = job->sheet.right - job->sheet.left, h = job->sheet.bottom - job->sheet.top;
  const double scale = std::min({1.0, gtk_print_context_get_width(context) / w,
                                 gtk_print_context_get_height(context) / h});
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, job->pages[static_cast<size_t>(page)], 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Without a display the export is written by cairo itself, each page on
// the sheet's paper at its imageable area.
int32_t ExportWithoutDesktop(PlatformPrintJob* job, const std::string& path) {
  const PlatformPrintSheet& s = job->sheet;
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), s.paperWidth, s.paperHeight);
  cairo_t* cr = cairo_create(pdf);
  for (cairo_surface_t* page : job->pages) {
    cairo_save(cr);
    cairo_set_source_surface(cr, page, s.left, s.top);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  const bool ok = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  return ok ? kPlatformPrintDone : kPlatformPrintFailed;
}

// Shared by the waiting call and the job's callback: whichever lets go last
// frees it (the job may outlive a wait that gave up).
struct JobWait {
  int32_t answer = 1;  // pending
  int32_t holders = 2;
};
void LetGo(JobWait* wait) {
  if (--wait->holders == 0) delete wait;
}
void JobFinished(GtkPrintJob*, gpointer data, const GError* error) {
  static_cast<JobWait*>(data)->answer = error ? kPlatformPrintFailed : kPlatformPrintDone;
}
void JobReleased(gpointer data) { LetGo(static_cast<JobWait*>(data)); }

// The pages sent as one print job to the printer the print panel chose,
// each replayed on the job's cairo surface at the sheet's imageable area.
int32_t PrintWithJob(PlatformPrintJob* job) {
  // The program repeats each page for its copies: the printer makes one.
  GtkPrintSettings* once = gtk_print_settings_copy(SharedSettings());
  gtk_print_settings_set_n_copies(once, 1);
  GtkPrintJob* print = gtk_print_job_new(job->title.c_str(), gPrinter, once, SharedPageSetup());
  g_object_unref(once);
  GError* error = nullptr;
  cairo_surface_t* surface = print ? gtk_print_job_get_surface(print, &error) : nullptr;
  if (!surface) {
    if (error) g_error_free(error);
    if (print) g_object_unref(print);
    return kPlatformPrintFailed;
  }
  // The job's surface is in points of the paper as the printer sees it.
  const PlatformPrintSheet& s = job->sheet;
  cairo_t* cr = cairo_create(surface);
  for (cairo_surface_t* page : job->pages) {
    cairo_save(cr);
    cairo_set_source_surface(cr, page, s.left, s.top);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  auto* wait = new JobWait;
  gtk_print_job_send(print, JobFinished, wait, JobReleased);
  // Bounded: a printer that never answers fails the job.
  const gint64 until = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
  while (wait->answer == 1 && g_get_monotonic_time() < until)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
  const int32_t answer = wait->answer == 1 ? kPlatformPrintFailed : wait->answer;
  LetGo(wait);
  g_object_unref(print);
  return answer;
}

}  // namespace

PlatformPrintSheet PlatformGetPrintSheet() { return SheetOf(SharedPageSetup()); }

bool PlatformRunPageSetupPanel() {
  if (!PanelScript().empty()) return AnswerFromScript(PanelScript());
  if (!PlatformGtkReady()) return false;
  GtkWidget* dialog = gtk_page_setup_unix_dialog_new("Page Setup", nullptr);
  auto* panel = GTK_PAGE_SETUP_UNIX_DIALOG(dialog);
  if (gPageSetup) gtk_page_setup_unix_dialog_set_page_setup(panel, gPageSetup);
  if (gSettings) gtk_page_setup_unix_dialog_set_print_settings(panel, gSettings);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  const bool confirmed = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  if (confirmed) {
    if (GtkPageSetup* chosen = gtk_page_setup_unix_dialog_get_page_setup(panel)) Replace(&gPageSetup, chosen);
    if (GtkPrintSettings* chosen = gtk_page_setup_unix_dialog_get_print_settings(panel)) Replace(&gSettings, chosen);
  }
  gtk_widget_destroy(dialog);
  PlatformGtkPumpEvents();
  return confirmed;
}

bool PlatformRunPrintPanel() {
  if (!PanelScript().empty()) return AnswerFromScript(PanelScript());
  // A run driven from outside prints to its file without asking.
  if (!ExportFile().empty()) return true;
  if (!PlatformGtkReady()) return false;
  GtkWidget* dialog = gtk_print_unix_dialog_new("Print", nullptr);
  auto* panel = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_page_setup(panel, SharedPageSetup());
  if (gSettings) gtk_print_unix_dialog_set_settings(panel, gSettings);
  gtk_print_unix_dialog_set_manual_capabilities(
      panel, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_PAGE_SET |
                                               GTK_PRINT_CAPABILITY_GENERATE_PDF));
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  const bool confirmed = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  if (confirmed) {
    if (GtkPrintSettings* chosen = gtk_print_unix_dialog_get_settings(panel)) {
      Replace(&gSettings, chosen);
      g_object_unref(chosen);  // the getter's own reference
    }
    if (GtkPageSetup* chosen = gtk_print_unix_dialog_get_page_setup(panel)) Replace(&gPageSetup, chosen);
    Replace(&gPrinter, gtk_print_unix_dialog_get_selected_printer(panel));
  }
  gtk_widget_destroy(dialog);
  PlatformGtkPumpEvents();
  return confirmed;
}

void PlatformSetPrintPanelScript(const char* script) {
  gScriptChosen = true;
  gScript = script ? script : "";
}

int32_t PlatformGetPrintSetupText(int32_t part, char* out, int32_t capacity) {
  GKeyFile* file = g_key_file_new();
  if (part == kPlatformPageSetupPart) gtk_page_setup_to_key_file(SharedPageSetup(), file, nullptr);
  else if (part == kPlatformPrintSettingsPart && gSettings) gtk_print_settings_to_key_file(gSettings, file, nullptr);
  gsize length = 0;
  gchar* text = part == kPlatformPageSetupPart || gSettings ? g_key_file_to_data(file, &length, nullptr) : nullptr;
  g_key_file_free(file);
  const int32_t size = text ? static_cast<int32_t>(std::min<gsize>(length, INT32_MAX - 1)) : 0;
  if (out && capacity > size) {
    if (size > 0) std::memcpy(out, text, static_cast<size_t>(size));
    out[size] = 0;
  }
  g_free(text);
  return size;
}

namespace {

// A number of the key file within [low, high]; false when missing or not one.
bool NumberIn(GKeyFile* file, const char* group, const char* key, double low, double high, double* out) {
  gchar* text = g_key_file_get_string(file, group, key, nullptr);
  if (!text) return false;
  char* end = nullptr;
  const double v = g_ascii_strtod(text, &end);
  const bool ok = end && end != text && *end == 0 && std::isfinite(v) && v >= low && v <= high;
  g_free(text);
  if (ok) *out = v;
  return ok;
}

// A short string of printable characters, or empty.
std::string ShortString(GKeyFile* file, const char* group, const char* key, size_t most) {
  gchar* text = g_key_file_get_string(file, group, key, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  if (out.size() > most || !g_utf8_validate(out.c_str(), -1, nullptr)) return {};
  for (unsigned char c : out)
    if (c < 0x20) return {};
  return out;
}

// The page setup rebuilt from the checked values of its key file: GTK's own
// reader trusts the file (a paper named for a printer description but
// without a display name crashes it).
GtkPageSetup* PageSetupFromKeyFile(GKeyFile* file) {
  static const char kGroup[] = "Page Setup";
  double width = 0, height = 0;
  if (!NumberIn(file, kGroup, "Width", 1, 10000, &width) || !NumberIn(file, kGroup, "Height", 1, 10000, &height))
    return nullptr;
  double margins[4] = {0, 0, 0, 0};
  static const char* const kMargins[] = {"MarginTop", "MarginBottom", "MarginLeft", "MarginRight"};
  for (int i = 0; i < 4; ++i) NumberIn(file, kGroup, kMargins[i], 0, 10000, &margins[i]);
  if (margins[0] + margins[1] >= height || margins[2] + margins[3] >= width) return nullptr;
  std::string name = ShortString(file, kGroup, "Name", 64);
  if (name.empty()) name = ShortString(file, kGroup, "PPDName", 64);
  if (name.empty()) name = "custom";
  std::string display = ShortString(file, kGroup, "DisplayName", 128);
  if (display.empty()) display = name;
  GtkPaperSize* paper = gtk_paper_size_new_custom(name.c_str(), display.c_str(), width, height, GTK_UNIT_MM);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_top_margin(setup, margins[0], GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, margins[1], GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, margins[2], GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, margins[3], GTK_UNIT_MM);
  const std::string orientation = ShortString(file, kGroup, "Orientation", 32);
  static const struct {
    const char* name;
    GtkPageOrientation value;
  } kOrientations[] = {{"portrait", GTK_PAGE_ORIENTATION_PORTRAIT},
                       {"landscape", GTK_PAGE_ORIENTATION_LANDSCAPE},
                       {"reverse_portrait", GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT},
                       {"reverse_landscape", GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE}};
  for (const auto& o : kOrientations)
    if (orientation == o.name) gtk_page_setup_set_orientation(setup, o.value);
  return setup;
}

// The print settings the program uses, each checked: others are dropped.
GtkPrintSettings* PrintSettingsFromKeyFile(GKeyFile* file) {
  static const char kGroup[] = "Print Settings";
  if (!g_key_file_has_group(file, kGroup)) return nullptr;
  GtkPrintSettings* settings = gtk_print_settings_new();
  double copies = 0;
  if (NumberIn(file, kGroup, GTK_PRINT_SETTINGS_N_COPIES, 1, 999, &copies))
    gtk_print_settings_set_n_copies(settings, static_cast<gint>(copies));
  const std::string pages = ShortString(file, kGroup, GTK_PRINT_SETTINGS_PRINT_PAGES, 16);
  if (pages == "all" || pages == "ranges") gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_PRINT_PAGES, pages.c_str());
  const std::string ranges = ShortString(file, kGroup, GTK_PRINT_SETTINGS_PAGE_RANGES, 256);
  if (!ranges.empty() && ranges.find_first_not_of("0123456789-, ") == std::string::npos)
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_PAGE_RANGES, ranges.c_str());
  const std::string orientation = ShortString(file, kGroup, GTK_PRINT_SETTINGS_ORIENTATION, 32);
  for (const char* o : {"portrait", "landscape", "reverse_portrait", "reverse_landscape"})
    if (orientation == o) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_ORIENTATION, o);
  for (const char* key : {GTK_PRINT_SETTINGS_PRINTER, GTK_PRINT_SETTINGS_OUTPUT_URI}) {
    const std::string value = ShortString(file, kGroup, key, 4096);
    if (!value.empty()) gtk_print_settings_set(settings, key, value.c_str());
  }
  const std::string format = ShortString(file, kGroup, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, 8);
  if (format == "pdf" || format == "ps" || format == "svg")
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, format.c_str());
  return settings;
}

}  // namespace

int32_t PlatformSetPrintSetupText(int32_t part, const char* text, int32_t length) {
  if (part != kPlatformPageSetupPart && part != kPlatformPrintSettingsPart) return -1;
  if (part == kPlatformPrintSettingsPart && (!text || length == 0)) {
    Replace<GtkPrintSettings>(&gSettings, nullptr);
    return 0;
  }
  if (!text || length <= 0) return -1;
  GKeyFile* file = g_key_file_new();
  int32_t answer = -1;
  if (g_key_file_load_from_data(file, text, static_cast<gsize>(length), G_KEY_FILE_NONE, nullptr)) {
    if (part == kPlatformPageSetupPart) {
      if (GtkPageSetup* setup = PageSetupFromKeyFile(file)) {
        Replace(&gPageSetup, setup);
        g_object_unref(setup);
        answer = 0;
      }
    } else if (GtkPrintSettings* settings = PrintSettingsFromKeyFile(file)) {
      Replace(&gSettings, settings);
      g_object_unref(settings);
      answer = 0;
    }
  }
  g_key_file_free(file);
  return answer;
}

int32_t PlatformGetPrintOrientation() {
  switch (gtk_page_setup_get_orientation(SharedPageSetup())) {
    case GTK_PAGE_ORIENTATION_LANDSCAPE: return 2;
    case GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT: return 3;
    case GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE: return 4;
    default: return 1;
  }
}

bool PlatformSetPrintOrientation(int32_t orientation) {
  static constexpr GtkPageOrientation kOrientations[] = {GTK_PAGE_ORIENTATION_PORTRAIT, GTK_PAGE_ORIENTATION_LANDSCAPE,
                                                         GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT,
                                                         GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE};
  if (orientation < 1 || orientation > 4) return false;
  gtk_page_setup_set_orientation(SharedPageSetup(), kOrientations[orientation - 1]);
  gtk_print_settings_set_orientation(SharedSettings(), kOrientations[orientation - 1]);
  return true;
}

int32_t PlatformGetPrintCopies() {
  if (!gSettings || !gtk_print_settings_has_key(gSettings, GTK_PRINT_SETTINGS_N_COPIES)) return 1;
  return std::clamp(gtk_print_settings_get_n_copies(gSettings), 1, 999);
}

bool PlatformGetPrintPageRange(int32_t* first, int32_t* last) {
  if (!gSettings || gtk_print_settings_get_print_pages(gSettings) != GTK_PRINT_PAGES_RANGES) return false;
  gint count = 0;
  GtkPageRange* ranges = gtk_print_settings_get_page_ranges(gSettings, &count);
  const bool some = ranges && count > 0;
  if (some) {
    // Pages count from 0 in the settings, from 1 for the caller.
    if (first) *first = ranges[0].start + 1;
    if (last) *last = ranges[count - 1].end + 1;
  }
  g_free(ranges);
  return some;
}

void PlatformResetPrintSetup() {
  Replace<GtkPageSetup>(&gPageSetup, nullptr);
  Replace<GtkPrintSettings>(&gSettings, nullptr);
  Replace<GtkPrinter>(&gPrinter, nullptr);
  PlatformSetPrintPanelScript(nullptr);
  gScriptChosen = false;
}

PlatformPrintJob* PlatformPrintJobBegin(const char* title) {
  auto* job = new PlatformPrintJob;
  job->title = title && *title ? title : "Score";
  job->sheet = PlatformGetPrintSheet();
  return job;
}

PlatformSurface* PlatformPrintJobOpenPage(PlatformPrintJob* job) {
  if (!job || job->failed) return nullptr;
  if (job->open) PlatformPrintJobClosePage(job);
  const double w = job->sheet.right - job->sheet.left, h = job->sheet.bottom - job->sheet.top;
  // The whole paper: what reaches into the margins is the printer's to cut,
  // and a PDF keeps it.
  const cairo_rectangle_t extents{-job->sheet.left, -job->sheet.top, job->sheet.paperWidth, job->sheet.paperHeight};
  cairo_surface_t* page = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  if (cairo_surface_status(page) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(page);
    job->failed = true;
    return nullptr;
  }
  auto* target = new PlatformSurface{page, nullptr, static_cast<int32_t>(w + 0.999), static_cast<int32_t>(h + 0.999), 0};
  job->open = target;
  return target;
}

bool PlatformPrintJobClosePage(PlatformPrintJob* job) {
  if (!job || !job->open) return false;
  cairo_surface_t* page = job->open->surface;
  delete job->open;
  job->open = nullptr;
  cairo_surface_flush(page);
  if (cairo_surface_status(page) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(page);
    job->failed = true;
    return false;
  }
  job->pages.push_back(page);
  return true;
}

PlatformSurface* PlatformPrintJobCurrentPage(PlatformPrintJob* job) { return job ? job->open : nullptr; }

int32_t PlatformPrintJobPageCount(const PlatformPrintJob* job) {
  return job ? static_cast<int32_t>(job->pages.size()) : 0;
}

void PlatformPrintJobDiscard(PlatformPrintJob* job) {
  if (!job) return;
  if (job->open) {
    cairo_surface_destroy(job->open->surface);
    delete job->open;
  }
  std::for_each(job->pages.begin(), job->pages.end(), ReleasePage);
  delete job;
}

int32_t PlatformPrintJobFinish(PlatformPrintJob* job, bool withPanel) {
  if (!job) return kPlatformPrintFailed;
  if (job->open) PlatformPrintJobClosePage(job);
  if (job->failed || job->pages.empty()) {
    const int32_t answer = job->failed ? kPlatformPrintFailed : kPlatformPrintDone;
    PlatformPrintJobDiscard(job);
    return answer;
  }
  const std::string& exportFile = ExportFile();
  if (!PlatformGtkReady()) {
    const int32_t answer = exportFile.empty() ? kPlatformPrintCancelled : ExportWithoutDesktop(job, exportFile);
    PlatformPrintJobDiscard(job);
    return answer;
  }
  if (!withPanel && gPrinter && exportFile.empty()) {
    const int32_t answer = PrintWithJob(job);
    PlatformPrintJobDiscard(job);
    return answer;
  }
  GtkPrintOperation* operation = gtk_print_operation_new();
  gtk_print_operation_set_job_name(operation, job->title.c_str());
  gtk_print_operation_set_n_pages(operation, static_cast<gint>(job->pages.size()));
  gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
  gtk_print_operation_set_use_full_page(operation, FALSE);
  if (gPageSetup) gtk_print_operation_set_default_page_setup(operation, gPageSetup);
  if (gSettings) {
    GtkPrintSettings* once = gtk_print_settings_copy(gSettings);
    gtk_print_settings_set_n_copies(once, 1);
    gtk_print_operation_set_print_settings(operation, once);
    g_object_unref(once);
  }
  g_signal_connect(operation, "draw-page", G_CALLBACK(DrawPage), job);
  GtkPrintOperationAction action = withPanel ? GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG : GTK_PRINT_OPERATION_ACTION_PRINT;
  if (!exportFile.empty()) {
    gtk_print_operation_set_export_filename(operation, exportFile.c_str());
    action = GTK_PRINT_OPERATION_ACTION_EXPORT;
  }
  GError* error = nullptr;
  const GtkPrintOperationResult result = gtk_print_operation_run(operation, action, nullptr, &error);
  int32_t answer = kPlatformPrintDone;
  if (result == GTK_PRINT_OPERATION_RESULT_CANCEL) {
    answer = kPlatformPrintCancelled;
  } else if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    answer = kPlatformPrintFailed;
  } else if (result == GTK_PRINT_OPERATION_RESULT_APPLY) {
    // The panel's printer and options are the next job's.
    if (GtkPrintSettings* used = gtk_print_operation_get_print_settings(operation)) {
      g_object_ref(used);
      if (gSettings) g_object_unref(gSettings);
      gSettings = used;
    }
  }
  if (error) g_error_free(error);
  g_object_unref(operation);
  PlatformGtkPumpEvents();
  PlatformPrintJobDiscard(job);
  return answer;
}

void PlatformSetPrintExportFile(const char* path) {
  gExportChosen = true;
  gExportFile = path ? path : "";
}

/*
 * Wraps Qt's application object and the process-wide services around it: event loop, translations,
 * palette, fonts, file reveal, assets and image conversion. Either an Application is constructed
 * or ensure_application creates one on demand, and whichever comes first serves the whole process.
 * The native theme, translation and font registration functions call ensure_application
 * themselves. The asset source and default font family live in one shared Globals object, while
 * images cross between Qt and the toolkit as tightly packed RGBA bytes.
 */
#include "ui/application.hpp"

#include <QApplication>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>
#include <QUrl>
#include <cstdlib>
#include <memory>

#include "ui/image.hpp"
#include "ui/paint.hpp"

namespace tavrin::ui {

namespace {

struct Globals {
  AssetSource assets;
  std::string default_family;
};
// Built on first call, so use from another static initialiser does not depend on initialisation
// order.
Globals& globals() {
  static Globals g;
  return g;
}

}  // namespace

struct Application::Impl {
  std::unique_ptr<QApplication> app;
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  // When an application already exists, app stays null and this object's destructor leaves that
  // application alone.
  if (!QCoreApplication::instance()) impl_->app = std::make_unique<QApplication>(argc, argv);
}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
Application::~Application() = default;

int Application::run() {
  return QApplication::exec();
}
// The status becomes the return value of run().
void Application::quit(int status) {
  QCoreApplication::exit(status);
}
void Application::set_name(const std::string& name) {
  QCoreApplication::setApplicationName(QString::fromStdString(name));
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(name));
  QGuiApplication::setDesktopFileName(QString::fromStdString(name));
}
void Application::set_quit_on_last_window_closed(bool on) {
  QGuiApplication::setQuitOnLastWindowClosed(on);
}

// On the bus route, true means only that the request was sent; failed may run later from the event
// loop. On the direct route, failed runs before the function returns false.
bool reveal_path(const std::string& path, std::function<void()> failed) {
  const QFileInfo info(QString::fromStdString(path));
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  const QUrl folder_url = QUrl::fromLocalFile(folder);
  // The desktop's file manager selects the file itself (FileManager1 on the session bus); without one
  // answering, the folder holding it opens.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!info.isDir() && bus.isConnected()) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // The call is asynchronous so the interface does not wait on the file manager; after 2000 ms
    // without a reply it finishes as an error.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder_url, failed = std::move(failed)](QDBusPendingCallWatcher* w) {
                       // Order matters: the folder opens only after a bus error, and failed runs
                       // only if that also fails.
                       if (w->isError() && !QDesktopServices::openUrl(folder_url) && failed) failed();
                       w->deleteLater();
                     });
    return true;
  }
  const bool opened = QDesktopServices::openUrl(folder_url);
  if (!opened && failed) failed();
  return opened;
}

// The default locale changes on each call, but once a translator is installed it stays and later
// calls return true.
bool use_native_translations(const std::string& locale) {
  ensure_application();
  QLocale::setDefault(QLocale(QString::fromStdString(locale)));
  // Kept for the life of the process, like the application object.
  static QTranslator* installed = nullptr;
  if (installed) return true;
  auto* t = new QTranslator;
  // For "de_AT", QTranslator tries qtbase_de_AT and then shorter names such as qtbase_de.
  if (!t->load(QString::fromStdString("qtbase_" + locale),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // installed is still null here, so a later call can try again.
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  installed = t;
  return true;
}

void ensure_application() {
  if (QCoreApplication::instance()) return;
  // Must precede the QApplication constructor, which picks the platform plugin. A value already in
  // the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps references to argc and argv, so they must outlive it; hence static storage.
  static int argc = 1;
  static char name[] = "tavrin";
  static char* argv[] = {name, nullptr};
  // Kept for the life of the process: destroying it among static destructors at exit is unsafe.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

void use_dark_native_theme() {
  ensure_application();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QPalette pal;
  const QColor window(0x20, 0x26, 0x2d), base(0x17, 0x1b, 0x20), raised(0x29, 0x31, 0x3a);
  const QColor text(0xed, 0xf1, 0xf4), dim(0x66, 0x72, 0x7f), select(0x3d, 0x4a, 0x57);
  pal.setColor(QPalette::Window, window);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::AlternateBase, raised);
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::Button, raised);
  pal.setColor(QPalette::ButtonText, text);
  pal.setColor(QPalette::ToolTipBase, window);
  pal.setColor(QPalette::ToolTipText, text);
  pal.setColor(QPalette::Highlight, select);
  pal.setColor(QPalette::HighlightedText, text);
  pal.setColor(QPalette::PlaceholderText, dim);
  // setColor without a group sets all groups, so the disabled colours have to come after the
  // general ones.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    pal.setColor(QPalette::Disabled, role, dim);
  }
  QApplication::setPalette(pal);
}

bool register_font_file(const std::string& path) {
  ensure_application();
  // Qt returns a font id from 0 upwards, or -1 on failure.
  return QFontDatabase::addApplicationFont(QString::fromStdString(path)) >= 0;
}

bool register_font_data(const std::string& bytes) {
  ensure_application();
  return QFontDatabase::addApplicationFontFromData(
             QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))) >= 0;
}

void add_font_substitution(const std::string& family, const std::string& substitute) {
  QFont::insertSubstitution(QString::fromStdString(family), QString::fromStdString(substitute));
  clear_text_cache();
}

void set_default_font_family(const std::string& family) {
  globals().default_family = family;
  clear_text_cache();
}

// Returns a reference to the shared string, so a later set_default_font_family changes what the
// caller sees.
const std::string& default_font_family() {
  return globals().default_family;
}

void set_asset_source(AssetSource source) {
  globals().assets = std::move(source);
}

std::expected<std::string, std::string> load_asset(std::string_view path) {
  if (!globals().assets) return std::unexpected("no asset source");
  return globals().assets(path);
}

// ---- images

namespace {
// A null image, which is how a failed read arrives, becomes nullopt.
std::optional<ImagePtr> from_qimage(QImage q) {
  if (q.isNull()) return std::nullopt;
  q = q.convertToFormat(QImage::Format_RGBA8888);
  auto img = std::make_shared<Image>();
  img->width = q.width();
  img->height = q.height();
  img->rgba.resize(static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height) * 4);
  for (int y = 0; y < img->height; ++y) {
    // Rows are packed without padding: in a 3x2 image each row takes 12 bytes, so row 1 starts at
    // byte 12 of 24.
    std::memcpy(&img->rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(img->width) * 4],
                q.constScanLine(y), static_cast<std::size_t>(img->width) * 4);
  }
  return img;
}
}  // namespace

std::optional<ImagePtr> load_image(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  // The limit is in megabytes. A 10000x10000 image at 4 bytes per pixel needs about 381, so the
  // read yields a null image.
  reader.setAllocationLimit(256);
  return from_qimage(reader.read());
}

std::optional<ImagePtr> decode_image(const std::string& bytes) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // QBuffer reads data in place, so data is declared first and outlives it.
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  reader.setAllocationLimit(256);
  return from_qimage(reader.read());
}

bool save_png(const Image& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0) return false;
  // QImage borrows the pixels without copying; rgba must hold width * height * 4 bytes and stay
  // unchanged until save returns.
  QImage q(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
  return q.save(QString::fromStdString(path), "PNG");
}

}  // namespace tavrin::ui

// Leak checking in sanitizer builds: fontconfig, Qt and libdbus (the session bus connection Qt opens
// under a desktop session) keep process-wide caches that they never free. Every program that makes a
// window or the application links this object.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT
  // LeakSanitizer finds this hook by its unmangled name. Each line is a pattern matched against
  // the module, function and source names in a leak's stack, so leaks allocated through these
  // libraries on the program's behalf are hidden too.
  return "leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libdbus\n";
}

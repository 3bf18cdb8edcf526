/*
 * Writes the files that make a desktop recognise the document types: an XML package and two PNG
 * icons per type, all named after the type. RegisterAll is the path for the user's own data
 * folder: it skips installed types, calls Write for the others and refreshes the caches if
 * anything was written. Write and WriteApplicationIcons take any data folder and refresh nothing,
 * so an installer can use them too. The package decides success for a type, while its icons are
 * optional.
 */
#include "app/ui/DocumentTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

#include "app/kit/ColorMap.h"
#include "platform/Resources.h"

// The id selects both the 'ICON' and the 'MICN' resource, and PackageText also uses id 0 to
// recognise the backup type.
const DocumentTypes::Type DocumentTypes::kTypes[kTypeCount] = {
    {"application/x-vnd.Tandro-backup_file", "Vesk Backup File", 0},
    {"application/x-vnd.Tandro-database", "Vesk Database File", 1},
    {"application/x-vnd.Tandro-language-file", "Vesk Language File", 2},
};

namespace {

// The first bytes of a backup file: the magicHeader of its first backup set.
constexpr const char* kBackupMagic =
    "\\xd0\\x9c\\xfa\\xd7\\xdd\\x1b\\xd2\\x11\\x80\\x2c\\x00\\x80\\x5f\\x51\\xd3\\xf5";

std::string FileName(const char* type) {
  // "application/x-vnd.Tandro-database" -> "application-x-vnd.Tandro-database"
  std::string name = type;
  // A "/" left in the name would turn its first part into a subfolder.
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return name;
}

}  // namespace

std::string DocumentTypes::DataFolder() {
  const char* data = getenv("XDG_DATA_HOME");
  // Only an absolute path is accepted. If the variable is unset, empty or relative, such as
  // "share", the folder below the home directory is used.
  if (data != nullptr && data[0] == '/') return data;
  return QDir::homePath().toStdString() + "/.local/share";
}

std::string DocumentTypes::PackagePath(const Type& type) { return PackagePath(DataFolder(), type); }

std::string DocumentTypes::IconPath(const Type& type, int side) {
  return IconPath(DataFolder(), type, side);
}

std::string DocumentTypes::PackagePath(const std::string& dataFolder, const Type& type) {
  return dataFolder + "/mime/packages/" + FileName(type.name) + ".xml";
}

std::string DocumentTypes::IconPath(const std::string& dataFolder, const Type& type, int side) {
  // For the database type and side 32 this gives
  // icons/hicolor/32x32/mimetypes/application-x-vnd.Tandro-database.png below the data folder.
  // PackageText names the icon with the same FileName, without ".png", and the two must agree.
  return dataFolder + "/icons/hicolor/" + std::to_string(side) + "x" + std::to_string(side) +
         "/mimetypes/" + FileName(type.name) + ".png";
}

std::string DocumentTypes::ApplicationIconPath(const std::string& dataFolder, int side) {
  return dataFolder + "/icons/hicolor/" + std::to_string(side) + "x" + std::to_string(side) +
         "/apps/" + kApplicationIconName + ".png";
}

std::string DocumentTypes::PackageText(const Type& type) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
      std::string(type.name) +
      "\">\n"
      "    <comment>" +
      type.description +
      "</comment>\n"
      "    <icon name=\"" +
      FileName(type.name) + "\"/>\n";
  // Only the backup type is matched by content. kBackupMagic holds its bytes as escaped text, so
  // the XML contains "\xd0" as four characters and not the raw byte.
  if (type.iconId == 0) {
    text +=
        "    <magic priority=\"60\">\n"
        "      <match type=\"string\" offset=\"0\" value=\"" +
        std::string(kBackupMagic) +
        "\"/>\n"
        "    </magic>\n";
  }
  text += "  </mime-type>\n</mime-info>\n";
  return text;
}

bool DocumentTypes::IsInstalled(const Type& type) {
  if (QFile::exists(QString::fromStdString(PackagePath(type)))) return true;
  // Asked only when the user's folder has no package; this finds a type installed for the whole
  // system.
  QMimeType known = QMimeDatabase().mimeTypeForName(QString::fromUtf8(type.name));
  return known.isValid();
}

void DocumentTypes::RegisterAll(const BResources* resources) {
  bool changed = false;
  for (const Type& type : kTypes) {
    if (IsInstalled(type)) continue;
    // Write stands on the left so that it runs for each missing type. With changed first, the ||
    // would skip it after the first success.
    changed = Write(DataFolder(), type, resources) || changed;
  }
  if (changed) UpdateDatabases();
}

bool DocumentTypes::Write(const std::string& dataFolder, const Type& type,
                          const BResources* resources) {
  std::string path = PackagePath(dataFolder, type);
  QDir().mkpath(QString::fromStdString(dataFolder + "/mime/packages"));
  QFile package(QString::fromStdString(path));
  if (!package.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  std::string text = PackageText(type);
  // After a short write the partial file is removed; otherwise IsInstalled would find it and the
  // type would never be registered again.
  if (package.write(text.data(), static_cast<qint64>(text.size())) !=
      static_cast<qint64>(text.size())) {
    package.close();
    package.remove();
    return false;
  }
  package.close();
  // A missing or malformed icon is skipped.
  (void)WriteIcon(resources, 'ICON', type.iconId, 32, IconPath(dataFolder, type, 32));
  (void)WriteIcon(resources, 'MICN', type.iconId, 16, IconPath(dataFolder, type, 16));
  return true;
}

bool DocumentTypes::WriteApplicationIcons(const std::string& dataFolder,
                                          const BResources* resources) {
  constexpr int32 kApplicationIconId = 101;
  // Both sizes are tried before the results are combined, so a failure of the large icon does not
  // keep the small one from being written.
  bool large =
      WriteIcon(resources, 'ICON', kApplicationIconId, 32, ApplicationIconPath(dataFolder, 32));
  bool small =
      WriteIcon(resources, 'MICN', kApplicationIconId, 16, ApplicationIconPath(dataFolder, 16));
  return large && small;
}

bool DocumentTypes::WriteIcon(const BResources* resources, type_code kind, int32 id, int side,
                              const std::string& path) {
  if (resources == nullptr) return false;
  size_t size = 0;
  const void* bytes = resources->LoadResource(kind, id, &size);
  QImage icon = icon_from_color_map(bytes, size, side);
  // A null image means that the resource gave no usable icon. Returning before mkpath leaves no
  // empty folder behind.
  if (icon.isNull()) return false;
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
  return icon.save(QString::fromStdString(path), "PNG");
}

void DocumentTypes::UpdateDatabases() {
  // The caches are rebuilt by the system's tools when they are there; the
  // folder names go as single arguments, never through a shell.
  QString data = QString::fromStdString(DataFolder());
  // A tool that is not installed is passed over without a message, and its output is discarded
  // when it runs. The call blocks for up to about ten seconds per tool; a process still running
  // then is killed when the QProcess is destroyed.
  auto run = [](const char* tool, const QStringList& arguments) {
    QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) return;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(10000);
  };
  run("update-mime-database", {data + "/mime"});
  // A user's hicolor folder often has no index.theme, and without this option the tool would
  // refuse to build the cache.
  run("gtk-update-icon-cache", {"--quiet", "--ignore-theme-index", data + "/icons/hicolor"});
}

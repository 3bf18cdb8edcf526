// DocumentTypes: registers Vesk's three document types the Linux way, in the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share): one
// shared-mime-info package per type in mime/packages/ (the backup file is
// also recognised by its leading magicHeader bytes) and its icons, 32×32
// and 16×16, in icons/hicolor/. A type that is installed already (its
// package exists, or the system's type database knows it) is left as it is.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

class BResources;

class DocumentTypes {
 public:
  struct Type {
    const char* name;         // "application/x-vnd.Tandro-backup_file"
    const char* description;  // "Vesk Backup File"
    int32 iconId;             // 'ICON' / 'MICN' resource id
  };
  static constexpr int32 kTypeCount = 3;
  static const Type kTypes[kTypeCount];

  // Registers every type that is not installed yet, with its icons from
  // resources (a missing icon is skipped). Failures are silent.
  static void RegisterAll(const BResources* resources);
  static bool IsInstalled(const Type& type);

  // Where the files go.
  static std::string DataFolder();
  static std::string PackagePath(const Type& type);
  static std::string IconPath(const Type& type, int side);
  // The same below another data folder (an installation's share/).
  static std::string PackagePath(const std::string& dataFolder, const Type& type);
  static std::string IconPath(const std::string& dataFolder, const Type& type, int side);
  // The application's own icon in the hicolor theme, by the name the
  // launcher gives ("tandro-vesk").
  static constexpr const char* kApplicationIconName = "tandro-vesk";
  static std::string ApplicationIconPath(const std::string& dataFolder, int side);

  // Writes the type's package and icons below dataFolder, whether or not the
  // type is installed; false when the package could not be written.
  static bool Write(const std::string& dataFolder, const Type& type, const BResources* resources);
  // Writes the application's icons (32×32 and 16×16) below dataFolder;
  // false when one is missing or cannot be written.
  static bool WriteApplicationIcons(const std::string& dataFolder, const BResources* resources);

  // The package's XML text.
  static std::string PackageText(const Type& type);

 private:
  static bool WriteIcon(const BResources* resources, type_code kind, int32 id, int side,
                        const std::string& path);
  static void UpdateDatabases();
};

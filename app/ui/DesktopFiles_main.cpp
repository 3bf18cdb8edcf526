// vesk_desktop_files: writes what an installation puts into its data folder
// (share/) for the desktop: the document types' shared-mime-info packages
// and icons, and the application's icon, all from the resources built into
// Vesk. `make install` copies them under PREFIX/share.
#include <cstdio>

#include "app/ui/DocumentTypes.h"
#include "platform/Errors.h"
#include "platform/Resources.h"
#include "settings/BuiltInResources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vesk_desktop_files DATA-FOLDER\n");
    return 2;
  }
  BResources resources;
  status_t status = resources.SetTo(kBuiltInResources, kBuiltInResourcesSize);
  if (status != B_OK) {
    fprintf(stderr, "vesk_desktop_files: the built-in resources: %s\n", status_string(status));
    return 1;
  }
  int result = 0;
  for (const DocumentTypes::Type& type : DocumentTypes::kTypes) {
    if (!DocumentTypes::Write(argv[1], type, &resources)) {
      fprintf(stderr, "vesk_desktop_files: cannot write %s\n",
              DocumentTypes::PackagePath(argv[1], type).c_str());
      result = 1;
    }
  }
  if (!DocumentTypes::WriteApplicationIcons(argv[1], &resources)) {
    fprintf(stderr, "vesk_desktop_files: cannot write the application's icons below %s\n", argv[1]);
    result = 1;
  }
  return result;
}

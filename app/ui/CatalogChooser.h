// CatalogChooser: picks one or more catalogs; OK sends 'Ctlg' with the
// string "catalog" (the names joined with ",") to the requesting window.
#pragma once

#include <string>

#include "app/ui/RecordChooser.h"

class CatalogChooser : public RecordChooser {
 public:
  CatalogChooser(BRect frame, BWindow* target);

  // The names joined with ",", whole names only, at most 1023 characters.
  static std::string JoinNames(const std::vector<std::string>& names);

 protected:
  bool Report() override;
};

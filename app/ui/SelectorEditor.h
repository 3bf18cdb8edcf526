// SelectorEditor: the controls and checks that NewSelectorWindow and
// EditSelectorWindow share: the "name" and "predicate" fields (Tab moves
// between them), the "filter directories" list with Add and Remove, and the
// drops: folders onto the list, a saved query file (a file carrying the
// attribute "_trk/qrystr") onto the predicate field.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ui/RecordEditWindow.h"
#include "settings/TextIds.h"

class BFilePanel;
class QListWidget;
class SelectorListItem;

class SelectorEditor : public RecordEditWindow {
 public:
  SelectorEditor(const char* className, TextId titleId, BWindow* list);
  ~SelectorEditor() override;

  void MessageReceived(BMessage* message) override;

  GTextView* PredicateField() const { return predicate_; }
  QListWidget* DirectoryList() const { return directories_; }
  std::vector<std::string> Directories() const;

  // Appends the path unless the list holds it already.
  void AddDirectory(const std::string& path);
  // Sets predicate and name from a saved query file; false when the file
  // carries no query.
  bool TakeQueryFile(const char* path);

 protected:
  // Runs the checks shared by New and Edit; false when one failed (its
  // alert was shown).
  bool CheckFields();

 private:
  void ChooseDirectory();
  void DirectoriesChosen(BMessage* message);
  void RemoveSelected();

  GTextView* predicate_;
  QListWidget* directories_;
  std::unique_ptr<BFilePanel> panel_;
};

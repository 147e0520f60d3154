// Shared by the editor's GUI tests: quiet message boxes, the editor form
// opened on a file and closed without questions, and a private folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EditorTestUtil.h"
#include "GuiTestEnv.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen::editortest {

class EditorFormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    dialogs = HeadlessDialogs();
    ASSERT_NE(dialogs, nullptr);
    dialogs->SetEcho(false);
    dialogs->Clear();
  }
  void TearDown() override {
    if (form) {
      form->SMemo1->SetModified(false);
      form->SMemoRTF->SetModified(false);
      form->close();
    }
    form.reset();
  }
  TVJUADOR& OpenOn(const std::string& Path, const std::string& Name = "*", TVarlen* Report = nullptr) {
    form = std::make_unique<TVJUADOR>();
    form->Open(Path, Name, Report, "Varlen1");
    form->show();
    guitest::Settle(2);
    return *form;
  }
  // The grid row of a name.
  static int RowOf(TFieldGrid* g, const std::string& name) {
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->RowName(r) == name) return r;
    return -1;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const ShownMessage& m : dialogs->Messages()) out.push_back(m.Text);
    return out;
  }

  HeadlessMessageDialogs* dialogs = nullptr;
  std::unique_ptr<TVJUADOR> form;
  TempDir dir;
};

}  // namespace varlen::editortest

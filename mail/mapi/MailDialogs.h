// The layer's two dialogs: the send dialog, in which the user checks and
// edits a message before it goes, and the choice among address-book entries
// that match one name. Texts are UTF-8.
//
// Dialogs are shown only where a user can see them: in a Qt Widgets program
// on the thread of its application object, or in a program without one
// when a display is reachable (an application object is then made for the
// dialog). Elsewhere, servers and terminals, CanShowDialogs is false and the
// callers go on without asking.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Address.h"

namespace varlen::mapi {

struct Draft {
  std::string From;
  std::string To;  // recipients separated by "; "
  std::string Cc;
  std::string Subject;
  std::string Text;  // lines end with LF
  std::vector<std::string> Attachments;  // file names, shown only
};

bool CanShowDialogs();

// Shows the send dialog with D; false when the user cancels. When the user
// presses Send, Check gets the edited draft: a non-empty answer is shown to
// the user and the dialog stays open; an empty one closes it, D edited.
bool ReviewMail(Draft& D, const std::function<std::string(const Draft&)>& Check);

// Lets the user choose one of Candidates for the name Text; the index, or
// -1 when cancelled.
int ChooseRecipient(const std::string& Text, const std::vector<Mailbox>& Candidates);

// The busy cursor of a Qt program, on (true) and off again; calls nest.
// Nothing happens in a program without windows.
void SetBusyCursor(bool On);

}  // namespace varlen::mapi

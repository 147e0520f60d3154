// Components, ownership and removal notices.
#include "varlen/platform/Component.h"

#include <algorithm>
#include <cctype>

namespace varlen {

// One empty table shared by all callers, so the returned reference stays valid.
const PropertyTable& TPersistent::Properties() const {
  static const PropertyTable none;
  return none;
}

// Compares names exactly, case included, unlike FindComponent. The result points into the table
// and is not the caller's to delete.
const PropInfo* TPersistent::FindProperty(const std::string& name) const {
  for (const auto& p : Properties())
    if (p.Name == name) return &p;
  return nullptr;
}

// The name is streamed beside the properties, not among them.
const PropertyTable& TComponent::Properties() const { return TPersistent::Properties(); }

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Set before anything is deleted: RemoveComponent checks it and sends no notices while the owned
  // components go.
  state_.Include(csDestroying);
  // Owned components go first, newest first, as they were built on each other.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    delete c;  // its destructor takes it out of components_
  }
  // Tell everyone who asked, then the owner (which forwards to its components).
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    // Both sides of the link are cut before the call, so the other component won't later notify a
    // dead object. The handler may edit this list too, which is why the loop rereads its end each
    // time.
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, TOperation::opRemove);
  }
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& Name) const {
  // Unnamed components would otherwise match an empty name.
  if (Name.empty()) return nullptr;
  for (TComponent* c : components_) {
    const auto& n = c->GetName();
    if (n.size() == Name.size() &&
        std::equal(n.begin(), n.end(), Name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return c;
  }
  return nullptr;
}

// The link is entered on both sides, once each, so whichever component dies first can tell the
// other and remove itself from its list.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end())
    freeNotifies_.push_back(AComponent);
  auto& theirs = AComponent->freeNotifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), AComponent), freeNotifies_.end());
  auto& theirs = AComponent->freeNotifies_;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    state_.Include(csDesigning);
  else
    state_.Exclude(csDesigning);
  // Each component passes the value on, so it reaches the whole tree below.
  for (TComponent* c : components_) c->SetDesigning(Value);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ == this) return;
  // Leaving the old owner first keeps a component in one list only; two owners would both delete
  // it.
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  components_.push_back(AComponent);
  AComponent->owner_ = this;
  // Only the set flag is handed down; an owner that is not designing leaves the newcomer's flag
  // alone.
  if (state_.Contains(csDesigning)) AComponent->SetDesigning(true);
  NotifyOwnedOf(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(components_.begin(), components_.end(), AComponent);
  if (it == components_.end()) return;
  // The list and the owner pointer are updated before the notice, so its receivers already see the
  // component as ownerless.
  components_.erase(it);
  AComponent->owner_ = nullptr;
  if (!state_.Contains(csDestroying)) NotifyOwnedOf(AComponent, TOperation::opRemove);
}

void TComponent::NotifyOwnedOf(TComponent* AComponent, TOperation Operation) {
  Notification(AComponent, Operation);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // Leaving an owner also arrives here, so it ends the link between the two even if the component
  // lives on.
  if (Operation == TOperation::opRemove && AComponent) RemoveFreeNotification(AComponent);
  // The owner tells its components, so that siblings drop references.
  std::vector<TComponent*> owned = components_;
  // Walks a copy, because a handler may add or remove components and so invalidate iterators into
  // components_.
  for (TComponent* c : owned)
    if (c != AComponent) c->Notification(AComponent, Operation);
}

}  // namespace varlen

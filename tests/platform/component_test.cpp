// Ownership, removal notices and property streaming of the component base.
#include <gtest/gtest.h>

#include "varlen/platform/Component.h"
#include "varlen/platform/Registry.h"
#include "varlen/platform/Streaming.h"

namespace varlen {
namespace {

// The tests put a component with a reference, an integer and an unstored string through
// destruction, a JSON round trip and design state. SetRef asks the target for a removal notice,
// and Notification answers that notice by clearing Ref. The property table sends a streamed
// reference through SetRef as well, so a loaded component is protected like one wired by hand.
// THolder must be registered before ReadComponent can create such children.
class Holder : public TComponent {
 public:
  using TComponent::TComponent;
  std::string ClassName() const override { return "THolder"; }
  TComponent* Ref = nullptr;
  int Size = 64;
  std::string Secret;
  void SetRef(TComponent* c) {
    Ref = c;
    if (c) c->FreeNotification(this);
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == Ref) Ref = nullptr;
  }
  const PropertyTable& Properties() const override {
    // Built once, on the first call, and shared by all Holder objects; the accessors therefore
    // take the object as a parameter.
    static const PropertyTable table = [] {
      PropertyTable t;
      t.push_back(props::Ref<Holder>(
          "Ref", [](const Holder& h) { return h.Ref; }, [](Holder& h, TComponent* c) { h.SetRef(c); }));
      // The default of 64 has to match the initializer of Size: a child still at 64 is written
      // without the property, one at 50 with it.
      t.push_back(props::Make<Holder>(
          "Size", PropKind::Integer, [](const Holder& h) { return h.Size; },
          [](Holder& h, const nlohmann::json& v) { h.Size = v.get<int>(); }, nlohmann::json(64)));
      auto secret = props::Make<Holder>(
          "Secret", PropKind::String, [](const Holder& h) { return h.Secret; },
          [](Holder& h, const nlohmann::json& v) { h.Secret = v.get<std::string>(); }, nlohmann::json(""));
      secret.Stored = false;
      t.push_back(secret);
      return t;
    }();
    return table;
  }
};

TEST(Component, OwnerDestroysOwnedAndReferencesAreCleared) {
  auto* form = new TComponent(nullptr);
  auto* a = new Holder(form);
  auto* b = new Holder(nullptr);  // another owner: only the free notice reaches a
  a->SetRef(b);
  b->SetRef(a);
  delete b;
  EXPECT_EQ(a->Ref, nullptr);
  auto* c = new Holder(form);
  c->SetRef(a);
  delete a;
  EXPECT_EQ(c->Ref, nullptr);
  // Only c is left. Deleting an owned component directly must take it off the owner's list, or
  // deleting the form would destroy it twice.
  EXPECT_EQ(form->Components().size(), 1u);
  delete form;  // destroys c
}

TEST(Component, RoundTripSkipsDefaultsAndNeverWritesUnstored) {
  RegisterClass("THolder", [](TComponent* owner) { return new Holder(owner); });
  TComponent form;
  form.SetName("Form1");
  auto* a = new Holder(&form);
  a->SetName("A");
  auto* b = new Holder(&form);
  b->SetName("B");
  b->Size = 50;
  b->Secret = "hunter2";
  b->SetRef(a);
  nlohmann::json j = WriteComponent(form);
  const std::string text = j.dump();
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_FALSE(j["Components"][0]["Properties"].contains("Size"));
  EXPECT_EQ(j["Components"][1]["Properties"]["Ref"], "A");

  // Added by hand because writing left it out: an unstored property is still accepted on reading.
  j["Components"][1]["Properties"]["Secret"] = "read-back";
  TComponent copy;
  ReadComponent(copy, j);
  ASSERT_EQ(copy.Components().size(), 2u);
  auto* cb = static_cast<Holder*>(copy.FindComponent("B"));
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->Size, 50);
  EXPECT_EQ(cb->Secret, "read-back");
  // The name "A" must resolve to the new A inside copy, not to the original a.
  EXPECT_EQ(cb->Ref, copy.FindComponent("A"));
}

TEST(Component, UnknownClassIsAReadError) {
  TComponent form;
  nlohmann::json j = {{"Class", "TForm"}, {"Components", {{{"Class", "TNoSuch"}}}}};
  EXPECT_THROW(ReadComponent(form, j), EReadError);
}

TEST(Component, DesignStateReachesOwned) {
  TComponent form;
  auto* a = new Holder(&form);
  form.SetDesigning(true);
  EXPECT_TRUE(a->IsDesigning());
  auto* b = new Holder(&form);
  EXPECT_TRUE(b->IsDesigning());
}

}  // namespace
}  // namespace varlen

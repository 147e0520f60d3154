// Components: names, owners, owned components, removal notices, the design
// state, and the property tables that streaming and the designer read.
//
// Ownership: a component created with an owner is destroyed by it; deleting
// an owned component directly takes it out of its owner first. A component
// that keeps a pointer to another calls FreeNotification on it, and clears
// the pointer in Notification(other, opRemove), so no reference dangles
// whichever side goes first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "varlen/platform/SmallSet.h"

namespace varlen {

using TStringList = std::vector<std::string>;

class TObject {
 public:
  virtual ~TObject() = default;
  virtual std::string ClassName() const { return "TObject"; }
};

class TPersistent;
class TComponent;

enum class PropKind : uint8_t { Boolean, Integer, Double, String, Enum, Set, StringList, Color, Component, Object };

// One published property: its name, kind and stored default, and how to read
// and write it as JSON. A property whose value equals Default is not written;
// one with Stored false is never written but read when present.
struct PropInfo {
  std::string Name;
  PropKind Kind = PropKind::Integer;
  std::optional<nlohmann::json> Default;
  bool Stored = true;
  std::vector<std::string> EnumNames;  // Enum and Set: names by ordinal
  std::function<nlohmann::json(const TPersistent&)> Get;
  std::function<void(TPersistent&, const nlohmann::json&)> Set;
  // Component references: stored by the referenced component's name.
  std::function<TComponent*(const TPersistent&)> GetRef;
  std::function<void(TPersistent&, TComponent*)> SetRef;
  // Nested objects: streamed with their own table.
  std::function<TPersistent*(TPersistent&)> Object;
};
using PropertyTable = std::vector<PropInfo>;

class TPersistent : public TObject {
 public:
  std::string ClassName() const override { return "TPersistent"; }
  // Published properties in declaration order; base classes' first.
  virtual const PropertyTable& Properties() const;
  const PropInfo* FindProperty(const std::string& name) const;
};

enum class TOperation : uint8_t { opInsert, opRemove };
enum TComponentStateFlag : uint8_t { csLoading = 0, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = SmallSet<TComponentStateFlag>;

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string ClassName() const override { return "TComponent"; }
  const PropertyTable& Properties() const override;

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& Name) { name_ = Name; }
  TComponent* GetOwner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  TComponent* FindComponent(const std::string& Name) const;

  // Ask to be told (through Notification) when AComponent is destroyed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  TComponentState GetComponentState() const { return state_; }
  bool IsDesigning() const { return state_.Contains(csDesigning); }
  // Sets or clears the design state of this component and the ones it owns.
  void SetDesigning(bool Value);

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  // Called when AComponent is inserted into or removed from the owner, and
  // when a component this one asked about is destroyed. Overrides call the
  // inherited handling first.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  void NotifyOwnedOf(TComponent* AComponent, TOperation Operation);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentState state_;
};

// Helpers for writing property tables.
namespace props {

template <class C, class Get, class Set>
PropInfo Make(std::string name, PropKind kind, Get get, Set set, std::optional<nlohmann::json> def = std::nullopt) {
  PropInfo p;
  p.Name = std::move(name);
  p.Kind = kind;
  p.Default = std::move(def);
  p.Get = [get](const TPersistent& o) { return nlohmann::json(get(static_cast<const C&>(o))); };
  p.Set = [set](TPersistent& o, const nlohmann::json& v) { set(static_cast<C&>(o), v); };
  return p;
}

template <class C, class E, class Get, class Set>
PropInfo Enum(std::string name, std::vector<std::string> names, Get get, Set set, std::optional<E> def) {
  PropInfo p;
  p.Name = std::move(name);
  p.Kind = PropKind::Enum;
  p.EnumNames = names;
  if (def) p.Default = names.at(static_cast<size_t>(*def));
  // A value outside the enumeration (set in code) is written as the default
  // it acts as, so that what is written can be read back.
  const size_t fallback = def ? static_cast<size_t>(*def) : 0;
  p.Get = [get, names, fallback](const TPersistent& o) {
    auto v = static_cast<size_t>(get(static_cast<const C&>(o)));
    return nlohmann::json(names[v < names.size() ? v : fallback]);
  };
  p.Set = [set, names](TPersistent& o, const nlohmann::json& v) {
    for (size_t i = 0; i < names.size(); ++i)
      if (v.is_string() && v.get<std::string>() == names[i]) return set(static_cast<C&>(o), static_cast<E>(i));
    if (v.is_number_integer()) return set(static_cast<C&>(o), static_cast<E>(v.get<int>()));
  };
  return p;
}

// Sets are written as arrays of names.
template <class C, class E, class Get, class Set>
PropInfo SetOf(std::string name, std::vector<std::string> names, Get get, Set set, std::optional<SmallSet<E>> def) {
  auto toJson = [names](SmallSet<E> s) {
    nlohmann::json a = nlohmann::json::array();
    for (size_t i = 0; i < names.size(); ++i)
      if (s.Contains(static_cast<E>(i))) a.push_back(names[i]);
    return a;
  };
  PropInfo p;
  p.Name = std::move(name);
  p.Kind = PropKind::Set;
  p.EnumNames = names;
  if (def) p.Default = toJson(*def);
  p.Get = [get, toJson](const TPersistent& o) { return toJson(get(static_cast<const C&>(o))); };
  p.Set = [set, names](TPersistent& o, const nlohmann::json& v) {
    SmallSet<E> s;
    if (v.is_array())
      for (const auto& item : v)
        for (size_t i = 0; i < names.size(); ++i)
          if (item.is_string() && item.get<std::string>() == names[i]) s.Include(static_cast<E>(i));
    set(static_cast<C&>(o), s);
  };
  return p;
}

template <class C, class Get, class Set>
PropInfo Ref(std::string name, Get get, Set set) {
  PropInfo p;
  p.Name = std::move(name);
  p.Kind = PropKind::Component;
  p.Default = nullptr;
  p.GetRef = [get](const TPersistent& o) -> TComponent* { return get(static_cast<const C&>(o)); };
  p.SetRef = [set](TPersistent& o, TComponent* c) { set(static_cast<C&>(o), c); };
  return p;
}

template <class C, class Access>
PropInfo Object(std::string name, Access access) {
  PropInfo p;
  p.Name = std::move(name);
  p.Kind = PropKind::Object;
  p.Object = [access](TPersistent& o) -> TPersistent* { return access(static_cast<C&>(o)); };
  return p;
}

}  // namespace props

}  // namespace varlen

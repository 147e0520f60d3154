// Property and component editor bases, the default editors by kind, and the
// registries of editors and events.
#include "varlen/design/DesignIntf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "varlen/platform/Streaming.h"
#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen {

namespace fs = std::filesystem;

// Gives an empty string when there is no designer, when the form's file name has no directory
// part, or when the form sits directly in a root. The two helpers below take empty as "no project
// directory" and hand names back unchanged. So "/work/app/main.frm" gives "/work/app", while
// "main.frm" and "/main.frm" give "".
std::string ProjectDirOf(const TFormDesigner* Designer) {
  if (!Designer) return {};
  const fs::path form = Designer->GetCurrentFileName();
  const fs::path dir = form.parent_path();
  return dir.empty() || dir == form.root_path() ? std::string() : dir.string();
}

// Joins by text only, so the file need not exist. With the project in "/work/app", "../img/a.png"
// becomes "/work/img/a.png".
std::string InProjectDir(const TFormDesigner* Designer, const std::string& Name) {
  const std::string dir = ProjectDirOf(Designer);
  if (Name.empty() || dir.empty() || fs::path(Name).is_absolute()) return Name;
  return (fs::path(dir) / Name).lexically_normal().string();
}

std::string RelativeToProjectDir(const TFormDesigner* Designer, const std::string& Name) {
  const std::string dir = ProjectDirOf(Designer);
  if (dir.empty() || !fs::path(Name).is_absolute()) return Name;
  const fs::path rel = fs::path(Name).lexically_normal().lexically_relative(dir);
  // An empty result means no relative path exists, as between two drives, and a leading ".." means
  // the file lies outside the project; both keep the absolute name. Comparing the whole first path
  // element still lets a file called "..a" count as inside.
  if (rel.empty() || *rel.begin() == "..") return Name;
  return rel.string();
}

// Changes the current directory of the whole process, so relative paths used by other threads move
// with it while the scope lives. was_ is non-empty only if the change succeeded, and the
// destructor relies on that.
TProjectDirScope::TProjectDirScope(const std::string& Dir) {
  if (Dir.empty()) return;
  std::error_code ec;
  was_ = fs::current_path(ec).string();
  // The setter returns nothing, so the comma operator reads ec after the call. If either step
  // fails, was_ is cleared and there is nothing to go back to.
  if (ec || (fs::current_path(Dir, ec), ec)) was_.clear();
}

TProjectDirScope::~TProjectDirScope() {
  std::error_code ec;
  // The error_code overload is used because a filesystem error must not be thrown out of a
  // destructor; a failed return is ignored.
  if (!was_.empty()) fs::current_path(was_, ec);
}

using nlohmann::json;

// --- TPropertyEditor ---------------------------------------------------------

TPropertyEditor::TPropertyEditor(TFormDesigner* Designer, TComponent& Component, TPersistent& Instance,
                                 const PropInfo& Prop)
    : designer_(Designer), component_(&Component), instance_(&Instance), prop_(&Prop) {}

TPropertyAttributes TPropertyEditor::GetAttributes() { return {}; }

// A property without a getter reads as JSON null, which GetValue below shows as empty text.
json TPropertyEditor::GetJson() const { return prop_->Get ? prop_->Get(*instance_) : json(); }

// The common write path: the editors here that store JSON validate their text first and then come
// through this method. Type errors from the JSON library and read errors from the setter both
// leave as EPropertyError, so a caller has one exception type to handle for a rejected value.
void TPropertyEditor::SetJson(const json& Value) {
  if (!prop_->Set) throw EPropertyError(prop_->Name + " cannot be set");
  try {
    prop_->Set(*instance_, Value);
  } catch (const json::exception& e) {
    throw EPropertyError("Invalid value of " + prop_->Name + ": " + e.what());
  } catch (const EReadError& e) {
    throw EPropertyError(e.Message());
  }
  // Reached only when the setter returned normally, so a refused value does not mark the form as
  // changed.
  Modified();
}

void TPropertyEditor::Modified() {
  if (designer_) designer_->Modified();
}

// Strings are returned without JSON quotes; other kinds appear as JSON text, so the number 5 gives
// "5".
std::string TPropertyEditor::GetValue() {
  const json v = GetJson();
  return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
}

// Passes the text on as a JSON string without parsing it. Kinds stored as numbers, Booleans or
// arrays therefore need their own override.
void TPropertyEditor::SetValue(const std::string& Value) { SetJson(Value); }

void TPropertyEditor::GetValues(const std::function<void(const std::string&)>&) {}

void TPropertyEditor::Edit() {}

std::vector<std::unique_ptr<TPropertyEditor>> TPropertyEditor::GetProperties() { return {}; }

// --- Numbers -------------------------------------------------------------------

std::string TIntegerProperty::GetValue() {
  const json v = GetJson();
  return v.is_number() ? std::to_string(v.get<long long>()) : std::string();
}

void TIntegerProperty::SetValue(const std::string& Value) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long long n = std::strtoll(Value.c_str(), &end, 10);
  // "12a" stops at the "a" and fails on *end. Empty text needs its own test because end then
  // points at the terminator, just as after a good number. The limits narrow the 64-bit result to
  // 32 bits: 2147483647 passes, 2147483648 does not.
  if (Value.empty() || *end || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
    throw EPropertyError("\"" + Value + "\" is not a valid whole number for " + GetName());
  SetJson(n);
}

// "." is the decimal point whatever the user's locale (a Qt program runs
// in the user's): to_chars and from_chars never look at it.
std::string TFloatProperty::GetValue() {
  const json v = GetJson();
  if (!v.is_number()) return {};
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 gives "0.1" and showing a value loses nothing. It adds no terminator, hence the string is
  // built from the pointer range.
  const auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
  return std::string(buf, r.ptr);
}

void TFloatProperty::SetValue(const std::string& Value) {
  double d = 0;
  const char* end = Value.data() + Value.size();
  const auto r = std::from_chars(Value.data(), end, d);
  // from_chars skips no spaces and takes no leading plus, so " 1.5" and "+1.5" fail. "1,5" parses
  // as 1 but stops at the comma, which the r.ptr test catches.
  if (Value.empty() || r.ec != std::errc() || r.ptr != end)
    throw EPropertyError("\"" + Value + "\" is not a valid number for " + GetName());
  SetJson(d);
}

// --- Enumerations and Booleans ---------------------------------------------------

TPropertyAttributes TEnumProperty::GetAttributes() { return {paValueList, paMultiSelect}; }

std::string TEnumProperty::GetValue() {
  const json v = GetJson();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Names must match exactly, including case: "true" is refused. A Boolean is stored as a JSON
// Boolean, an enumeration value as its name.
void TEnumProperty::SetValue(const std::string& Value) {
  if (GetPropInfo().Kind == PropKind::Boolean) {
    if (Value == "True" || Value == "False") return SetJson(Value == "True");
    throw EPropertyError("\"" + Value + "\" is not True or False");
  }
  const auto& names = GetPropInfo().EnumNames;
  if (std::find(names.begin(), names.end(), Value) == names.end())
    throw EPropertyError("\"" + Value + "\" is not a value of " + GetName());
  SetJson(Value);
}

void TEnumProperty::GetValues(const std::function<void(const std::string&)>& Proc) {
  if (GetPropInfo().Kind == PropKind::Boolean) {
    Proc("False");
    Proc("True");
    return;
  }
  for (const auto& n : GetPropInfo().EnumNames) Proc(n);
}

// --- Sets ----------------------------------------------------------------------------

namespace {

// One member of a set as a Boolean; reads and writes the whole set.
PropInfo ElementOf(const PropInfo& set, size_t element) {
  // The copy keeps the Get, Set and EnumNames of the whole set; only the name and kind become
  // those of the element.
  PropInfo p = set;
  p.Name = set.EnumNames.at(element);
  p.Kind = PropKind::Boolean;
  // The default describes the whole set and would not fit a Boolean.
  p.Default.reset();
  return p;
}

// Holds no copy of the set's value. Each read and write fetches the current set again, so sibling
// elements edited in turn do not undo each other's changes.
class TSetElementProperty : public TPropertyEditor {
 public:
  // The base keeps a pointer to own_, which is made right after it.
  TSetElementProperty(TFormDesigner* d, TComponent& c, TPersistent& i, const PropInfo& set, size_t element)
      : TPropertyEditor(d, c, i, own_), own_(ElementOf(set, element)) {}
  TPropertyAttributes GetAttributes() override { return {paValueList, paMultiSelect}; }
  std::string GetValue() override { return Contains() ? "True" : "False"; }
  void SetValue(const std::string& Value) override {
    if (Value != "True" && Value != "False") throw EPropertyError("\"" + Value + "\" is not True or False");
    const json a = GetJson();
    json out = json::array();
    // Walking EnumNames rather than the old array puts the result in declaration order. With names
    // A, B, C and the set [C], setting A to True writes [A,C].
    for (const auto& n : own_.EnumNames) {
      const bool was = a.is_array() && std::find(a.begin(), a.end(), json(n)) != a.end();
      // This element follows the new Value; the others keep their former membership.
      if (n == own_.Name ? Value == "True" : was) out.push_back(n);
    }
    SetJson(out);
  }
  void GetValues(const std::function<void(const std::string&)>& Proc) override {
    Proc("False");
    Proc("True");
  }

 private:
  bool Contains() const {
    const json a = GetJson();
    return a.is_array() && std::find(a.begin(), a.end(), json(own_.Name)) != a.end();
  }
  // The base's prop_ points here, so a memberwise copy of an editor would still refer to the
  // original's own_.
  PropInfo own_;
};

}  // namespace

TPropertyAttributes TSetProperty::GetAttributes() { return {paSubProperties, paMultiSelect}; }

// Members are joined without spaces, as in "[A,B]", and an empty set gives "[]". SetValue reads
// both forms back.
std::string TSetProperty::GetValue() {
  const json a = GetJson();
  std::string out = "[";
  if (a.is_array())
    for (size_t i = 0; i < a.size(); ++i) out += (i ? "," : "") + a[i].get<std::string>();
  return out + "]";
}

// Brackets are optional, spaces around items are dropped and empty items are skipped, so "A, ,B"
// means A and B, while "" and "[]" both clear the set. An unknown name throws before SetJson,
// leaving the old set untouched.
void TSetProperty::SetValue(const std::string& Value) {
  std::string v = Value;
  if (!v.empty() && v.front() == '[') v.erase(0, 1);
  if (!v.empty() && v.back() == ']') v.pop_back();
  json out = json::array();
  size_t at = 0;
  while (at <= v.size()) {
    // find returns npos after the last comma; min turns that into the text length, so the last
    // item is cut correctly and at then passes the end. For "A,B", at goes 0, 2, 4 and the loop
    // stops.
    const size_t comma = std::min(v.find(',', at), v.size());
    std::string item = v.substr(at, comma - at);
    // For an item of spaces only, npos makes this erase everything. The next line then gets npos +
    // 1, which wraps to 0, a valid position in an empty string.
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (!item.empty()) {
      const auto& names = GetPropInfo().EnumNames;
      if (std::find(names.begin(), names.end(), item) == names.end())
        throw EPropertyError("\"" + item + "\" is not a member of " + GetName());
      out.push_back(item);
    }
    at = comma + 1;
  }
  SetJson(out);
}

std::vector<std::unique_ptr<TPropertyEditor>> TSetProperty::GetProperties() {
  std::vector<std::unique_ptr<TPropertyEditor>> out;
  for (size_t i = 0; i < GetPropInfo().EnumNames.size(); ++i)
    out.push_back(std::make_unique<TSetElementProperty>(GetDesigner(), GetComponent(), GetInstance(), GetPropInfo(), i));
  return out;
}

// --- Nested objects ---------------------------------------------------------------

TPropertyAttributes TClassProperty::GetAttributes() { return {paSubProperties, paReadOnly}; }

TPersistent* TClassProperty::GetObject() {
  return GetPropInfo().Object ? GetPropInfo().Object(GetInstance()) : nullptr;
}

std::string TClassProperty::GetValue() {
  TPersistent* o = GetObject();
  return o ? "(" + o->ClassName() + ")" : std::string();
}

void TClassProperty::SetValue(const std::string&) { throw EPropertyError(GetName() + " is read-only"); }

// Each child gets the nested object as its instance but keeps the outer component.
// GetPropertyEditor thus matches registrations against the nested object's class, and objects
// inside objects expand the same way. Without an object there are no children.
std::vector<std::unique_ptr<TPropertyEditor>> TClassProperty::GetProperties() {
  std::vector<std::unique_ptr<TPropertyEditor>> out;
  if (TPersistent* o = GetObject())
    for (const PropInfo& p : o->Properties()) out.push_back(GetPropertyEditor(GetDesigner(), GetComponent(), *o, p));
  return out;
}

// --- References ----------------------------------------------------------------------

TPropertyAttributes TComponentProperty::GetAttributes() { return {paValueList, paSortList, paMultiSelect}; }

std::string TComponentProperty::GetValue() {
  TComponent* c = GetPropInfo().GetRef ? GetPropInfo().GetRef(GetInstance()) : nullptr;
  return c ? c->GetName() : std::string();
}

void TComponentProperty::SetValue(const std::string& Value) {
  if (!GetPropInfo().SetRef) throw EPropertyError(GetName() + " cannot be set");
  TComponent* c = nullptr;
  // Empty text clears the reference. A name can be resolved only through the designer, so without
  // one any non-empty name is refused.
  if (!Value.empty()) {
    c = GetDesigner() ? GetDesigner()->FindComponent(Value) : nullptr;
    if (!c) throw EPropertyError("No component named \"" + Value + "\"");
  }
  GetPropInfo().SetRef(GetInstance(), c);
  // A setter may decline a component of the wrong class without throwing, so the reference is read
  // back to find out.
  if (c && GetPropInfo().GetRef(GetInstance()) != c)
    throw EPropertyError(Value + " (" + c->ClassName() + ") cannot be the " + GetName());
  Modified();
}

void TComponentProperty::GetValues(const std::function<void(const std::string&)>& Proc) {
  // The setters take only fitting classes: try each and put the value back.
  const PropInfo& p = GetPropInfo();
  if (!p.GetRef || !p.SetRef) return;
  TComponent* owner = GetComponent().GetOwner();
  if (!owner) return;
  TComponent* was = p.GetRef(GetInstance());
  std::vector<std::string> names;
  for (TComponent* c : owner->Components()) {
    // A component is not offered as a value for its own property.
    if (c == &GetComponent()) continue;
    p.SetRef(GetInstance(), c);
    if (p.GetRef(GetInstance()) == c) names.push_back(c->GetName());
  }
  // Restored before Proc is first called, so the callback sees the property as it was. The trial
  // writes go straight to SetRef and do not reach Modified.
  p.SetRef(GetInstance(), was);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) Proc(n);
}

// --- Colours and lists ----------------------------------------------------------------

std::string TColorProperty::GetValue() {
  const json v = GetJson();
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_number()) return {};
  char buf[16];
  // Eight hex digits with leading zeros: 255 gives "$000000FF".
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(v.get<uint64_t>()));
  return buf;
}

// A leading "$" means hexadecimal and a leading digit means decimal, so "$FF" and "255" store the
// same number. Other text is passed on as a name for the property's setter to judge.
void TColorProperty::SetValue(const std::string& Value) {
  if (!Value.empty() && (Value[0] == '$' || std::isdigit(static_cast<unsigned char>(Value[0])))) {
    const bool hex = Value[0] == '$';
    char* end = nullptr;
    const unsigned long long n = std::strtoull(Value.c_str() + (hex ? 1 : 0), &end, hex ? 16 : 10);
    // Parsing in 64 bits makes values above 32 bits visible here instead of cutting them off. On
    // overflow strtoull returns its maximum, which fails the same test.
    if (*end || n > 0xFFFFFFFFull) throw EPropertyError("\"" + Value + "\" is not a colour");
    return SetJson(static_cast<uint64_t>(n));
  }
  SetJson(Value);
}

// Does nothing without a registered dialog or when it returns false. The dialog starts from the
// current colour, or from 0 if the value is a name IdentToColor does not know. An accepted choice
// is stored as a number, even where a name stood before.
void TColorProperty::Edit() {
  if (!DesignDialogs().ChooseColor) return;
  const json v = GetJson();
  uint32_t color = 0;
  if (v.is_number()) color = static_cast<uint32_t>(v.get<uint64_t>());
  else if (v.is_string())
    if (auto c = IdentToColor(v.get<std::string>())) color = static_cast<uint32_t>(*c);
  if (!DesignDialogs().ChooseColor(color)) return;
  SetJson(static_cast<uint64_t>(color));
}

TPropertyAttributes TStringListProperty::GetAttributes() { return {paDialog}; }

std::string TStringListProperty::GetValue() {
  const json v = GetJson();
  std::string out;
  if (v.is_array())
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "\n" : "") + v[i].get<std::string>();
  return out;
}

// A final newline ends the last line rather than starting another: "a\nb" and "a\nb\n" both give
// two strings, while "a\n\nb" gives three with an empty one in the middle. Empty text gives an
// empty list.
void TStringListProperty::SetValue(const std::string& Value) {
  json out = json::array();
  size_t at = 0;
  while (at < Value.size()) {
    const size_t nl = std::min(Value.find('\n', at), Value.size());
    out.push_back(Value.substr(at, nl - at));
    at = nl + 1;
  }
  SetJson(out);
}

void TStringListProperty::Edit() {
  std::string text = GetValue();
  // The dialog changes text in place, and its result is written back only if it returns true.
  if (DesignDialogs().EditText && DesignDialogs().EditText(GetComponent().GetName() + "." + GetName(), text))
    SetValue(text);
}

// --- Registries -----------------------------------------------------------------------

namespace {

// An empty cls or name matches any class or property; type must always equal what PropertyTypeOf
// returns.
struct PropertyEditorEntry {
  std::string type, cls, name;
  TPropertyEditorFactory factory;
};

// A static inside a function is built on first use, so registrations made during static
// initialisation in other source files work in whatever order those run. The registries below and
// DesignDialogs are built the same way.
std::vector<PropertyEditorEntry>& PropertyEditors() {
  static std::vector<PropertyEditorEntry> list;
  return list;
}

std::map<std::string, TComponentEditorFactory>& ComponentEditors() {
  static std::map<std::string, TComponentEditorFactory> map;
  return map;
}

std::map<std::string, std::vector<TEventInfo>>& Events() {
  static std::map<std::string, std::vector<TEventInfo>> map;
  return map;
}

}  // namespace

// The result is the key that RegisterPropertyEditor entries are matched on. Object properties
// report the class of the object currently held, so an editor can be registered for that class;
// with no object the key is "Object".
std::string PropertyTypeOf(TPersistent& Instance, const PropInfo& Prop) {
  switch (Prop.Kind) {
    case PropKind::Boolean: return "Boolean";
    case PropKind::Integer: return "Integer";
    case PropKind::Double: return "Double";
    case PropKind::String: return "String";
    case PropKind::Enum: return "Enum";
    case PropKind::Set: return "Set";
    case PropKind::StringList: return "StringList";
    case PropKind::Color: return "Color";
    case PropKind::Component: return "Component";
    case PropKind::Object: {
      TPersistent* o = Prop.Object ? Prop.Object(Instance) : nullptr;
      return o ? o->ClassName() : "Object";
    }
  }
  return "Object";
}

void RegisterPropertyEditor(const std::string& PropertyType, const std::string& ComponentClass,
                            const std::string& PropertyName, TPropertyEditorFactory Factory) {
  PropertyEditors().push_back({PropertyType, ComponentClass, PropertyName, std::move(Factory)});
}

std::unique_ptr<TPropertyEditor> GetPropertyEditor(TFormDesigner* Designer, TComponent& Component,
                                                   TPersistent& Instance, const PropInfo& Prop) {
  const std::string type = PropertyTypeOf(Instance, Prop);
  // The class of the object holding the property, which for nested objects is not the component's.
  // It is compared exactly, so an entry for a base class does not cover descendants.
  const std::string cls = Instance.ClassName();
  const PropertyEditorEntry* best = nullptr;
  int bestScore = -1;
  for (const auto& e : PropertyEditors()) {
    if (e.type != type || (!e.cls.empty() && e.cls != cls) || (!e.name.empty() && e.name != Prop.Name)) continue;
    // Class and name score 3, class alone 2, name alone 1, neither 0, so a class match outweighs a
    // name match.
    const int score = (e.cls.empty() ? 0 : 2) + (e.name.empty() ? 0 : 1);
    // On equal scores the later entry wins, which lets a new registration override an earlier one
    // without removing it.
    if (score >= bestScore) {
      best = &e;
      bestScore = score;
    }
  }
  // Any matching entry, even one with no class or name, takes precedence over the built-in choice
  // by kind.
  if (best) return best->factory(Designer, Component, Instance, Prop);
  switch (Prop.Kind) {
    case PropKind::Boolean:
    case PropKind::Enum: return std::make_unique<TEnumProperty>(Designer, Component, Instance, Prop);
    case PropKind::Integer: return std::make_unique<TIntegerProperty>(Designer, Component, Instance, Prop);
    case PropKind::Double: return std::make_unique<TFloatProperty>(Designer, Component, Instance, Prop);
    case PropKind::Set: return std::make_unique<TSetProperty>(Designer, Component, Instance, Prop);
    case PropKind::StringList: return std::make_unique<TStringListProperty>(Designer, Component, Instance, Prop);
    case PropKind::Color: return std::make_unique<TColorProperty>(Designer, Component, Instance, Prop);
    case PropKind::Component: return std::make_unique<TComponentProperty>(Designer, Component, Instance, Prop);
    case PropKind::Object: return std::make_unique<TClassProperty>(Designer, Component, Instance, Prop);
    case PropKind::String: break;
  }
  return std::make_unique<TStringProperty>(Designer, Component, Instance, Prop);
}

std::vector<std::unique_ptr<TPropertyEditor>> GetPropertyEditors(TFormDesigner* Designer, TComponent& Component) {
  std::vector<std::unique_ptr<TPropertyEditor>> out;
  // Editors store the address of p rather than a copy, so the list behind Properties() must
  // outlive them.
  for (const PropInfo& p : Component.Properties()) out.push_back(GetPropertyEditor(Designer, Component, Component, p));
  return out;
}

// One editor per class: registering again replaces the former factory, unlike property editors,
// which accumulate.
void RegisterComponentEditor(const std::string& ComponentClass, TComponentEditorFactory Factory) {
  ComponentEditors()[ComponentClass] = std::move(Factory);
}

// Looks up the exact class name only; classes without an entry get TDefaultEditor.
std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent& Component, TFormDesigner* Designer) {
  auto it = ComponentEditors().find(Component.ClassName());
  if (it != ComponentEditors().end()) return it->second(Component, Designer);
  return std::make_unique<TDefaultEditor>(Component, Designer);
}

// Replaces the whole list for the class rather than adding to it.
void RegisterEvents(const std::string& ComponentClass, std::vector<TEventInfo> List) {
  Events()[ComponentClass] = std::move(List);
}

// The reference stays valid when other classes are registered, since map entries do not move, but
// registering the same class again changes the list behind it.
const std::vector<TEventInfo>& EventsOf(const std::string& ComponentClass) {
  static const std::vector<TEventInfo> none;
  auto it = Events().find(ComponentClass);
  return it == Events().end() ? none : it->second;
}

// Only a leading "On" is dropped: "Button1" with "OnClick" gives "Button1Click", and "Changed" is
// appended whole.
std::string DefaultHandlerName(const std::string& ComponentName, const std::string& EventName) {
  return ComponentName + (EventName.rfind("On", 0) == 0 ? EventName.substr(2) : EventName);
}

// One shared set of dialog callbacks. The Edit methods test a callback before calling it, so one
// left unset simply makes that Edit do nothing.
TDesignDialogs& DesignDialogs() {
  static TDesignDialogs dialogs;
  return dialogs;
}

}  // namespace varlen

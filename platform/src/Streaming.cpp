// Streaming of published properties as JSON.
#include "varlen/platform/Streaming.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "varlen/platform/Registry.h"

namespace varlen {

// Turns a component tree into JSON and back. Writing recurses through the components and stores
// for each its class, its name and the stored properties that differ from their defaults. Reading
// takes two passes: the first creates and names the components and queues their properties, the
// second applies them, so a reference may name a component that comes later in the form. The
// caller supplies the root, which should be at its defaults, since a property absent from the JSON
// is left as it is.
nlohmann::json WriteProperties(const TPersistent& Object) {
  nlohmann::json out = nlohmann::json::object();
  auto& mutableObject = const_cast<TPersistent&>(Object);  // nested objects are reached through a non-const accessor
  for (const PropInfo& p : Object.Properties()) {
    if (!p.Stored) continue;
    if (p.Kind == PropKind::Object) {
      TPersistent* nested = p.Object ? p.Object(mutableObject) : nullptr;
      if (!nested) continue;
      nlohmann::json inner = WriteProperties(*nested);
      if (!inner.empty()) out[p.Name] = std::move(inner);
      continue;
    }
    if (p.Kind == PropKind::Component) {
      TComponent* ref = p.GetRef ? p.GetRef(Object) : nullptr;
      // A reference is stored as the component's name; one without a name is left out, as reading
      // would have nothing to look up.
      if (ref && !ref->GetName().empty()) out[p.Name] = ref->GetName();
      continue;
    }
    if (!p.Get) continue;
    nlohmann::json value = p.Get(Object);
    if (p.Default && *p.Default == value) continue;
    out[p.Name] = std::move(value);
  }
  return out;
}

namespace {

// Whether the property's setter can take the value without overflow: a form
// file is outside input, and a number such as 1e300 for an integer must be
// refused rather than converted. An enumeration name or ordinal that is not
// one of its values is passed over (false), as its setter would.
bool CheckValue(const PropInfo& p, const nlohmann::json& v) {
  auto refuse = [&](const std::string& why) {
    throw EReadError("Invalid value of property " + p.Name + ": " + v.dump() + " " + why);
  };
  auto wholeIn = [&](double low, double high) {
    if (v.is_number_integer()) {
      // Signed and unsigned values are read apart: 18446744073709551615 taken as int64_t would
      // become -1 and pass the range check. A number written with a fraction, even 3.0, is a
      // floating-point value to the parser and fails here.
      const bool negative = v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0;
      const double d = negative ? static_cast<double>(v.get<int64_t>()) : static_cast<double>(v.get<uint64_t>());
      return d >= low && d <= high;
    }
    return false;
  };
  switch (p.Kind) {
    case PropKind::Boolean:
      if (!v.is_boolean()) refuse("is not true or false");
      break;
    case PropKind::Integer:
      if (!wholeIn(-2147483648.0, 2147483647.0)) refuse("is not a whole number from -2147483648 to 2147483647");
      break;
    case PropKind::Double:
      if (!v.is_number() || !std::isfinite(v.get<double>())) refuse("is not a finite number");
      break;
    case PropKind::Color:
      // The range covers both signed and unsigned 32-bit forms, so -1 and 4294967295 both pass; a
      // string is left for the setter to judge.
      if (!v.is_string() && !wholeIn(-2147483648.0, 4294967295.0)) refuse("is not a colour");
      break;
    case PropKind::Enum:
      if (v.is_string())
        return std::find(p.EnumNames.begin(), p.EnumNames.end(), v.get<std::string>()) != p.EnumNames.end();
      // Three names allow the ordinals 0 to 2; with no names the upper bound is -1 and no ordinal
      // passes.
      return wholeIn(0, static_cast<double>(p.EnumNames.size()) - 1);
    default:
      break;
  }
  return true;
}

}  // namespace

void ReadProperties(TPersistent& Object, const nlohmann::json& Properties,
                    const std::function<TComponent*(const std::string&)>& Resolve) {
  if (!Properties.is_object()) throw EReadError("Properties must be an object");
  // Walks the published properties rather than the JSON, so a key that matches none of them is
  // ignored.
  for (const PropInfo& p : Object.Properties()) {
    auto it = Properties.find(p.Name);
    if (it == Properties.end()) continue;
    try {
      if (p.Kind == PropKind::Object) {
        if (TPersistent* nested = p.Object ? p.Object(Object) : nullptr) ReadProperties(*nested, *it, Resolve);
      } else if (p.Kind == PropKind::Component) {
        // Anything but a string, null included, sets the reference to nullptr, as does a name that
        // Resolve cannot find.
        if (Resolve && p.SetRef) p.SetRef(Object, it->is_string() ? Resolve(it->get<std::string>()) : nullptr);
      } else if (p.Set) {
        if (CheckValue(p, *it)) p.Set(Object, *it);
      }
    } catch (const nlohmann::json::exception& e) {
      throw EReadError("Invalid value of property " + p.Name + ": " + e.what());
    }
  }
}

nlohmann::json WriteComponent(const TComponent& Root) {
  nlohmann::json form;
  form["Class"] = Root.ClassName();
  form["Name"] = Root.GetName();
  form["Properties"] = WriteProperties(Root);
  nlohmann::json children = nlohmann::json::array();
  for (const TComponent* c : Root.Components()) children.push_back(WriteComponent(*c));
  if (!children.empty()) form["Components"] = std::move(children);
  return form;
}

namespace {

// Properties waiting for the second pass. The pointer leads into the form itself, which must stay
// unchanged until ReadComponent has applied them.
struct PendingRefs {
  TComponent* component;
  const nlohmann::json* properties;
};

void ReadChildren(TComponent& parent, const nlohmann::json& form, std::vector<PendingRefs>& pending) {
  auto it = form.find("Components");
  if (it == form.end()) return;
  if (!it->is_array()) throw EReadError("Components must be an array");
  for (const auto& child : *it) {
    if (!child.is_object() || !child.contains("Class") || !child["Class"].is_string())
      throw EReadError("A component entry needs a Class");
    const std::string cls = child["Class"].get<std::string>();
    TComponent* c = CreateComponent(cls, &parent);
    if (!c) throw EReadError("Class not found: " + cls);
    if (child.contains("Name") && child["Name"].is_string()) c->SetName(child["Name"].get<std::string>());
    if (child.contains("Properties")) pending.push_back({c, &child["Properties"]});
    // The parent's entry is queued before those of its children, so properties are applied from
    // the root down.
    ReadChildren(*c, child, pending);
  }
}

}  // namespace

// The form's own Class entry is not compared with Root; only child entries must have one.
void ReadComponent(TComponent& Root, const nlohmann::json& Form) {
  if (!Form.is_object()) throw EReadError("A form must be an object");
  std::vector<PendingRefs> pending;
  if (Form.contains("Properties")) pending.push_back({&Root, &Form["Properties"]});
  ReadChildren(Root, Form, pending);
  if (Form.contains("Name") && Form["Name"].is_string()) Root.SetName(Form["Name"].get<std::string>());
  auto resolve = [&Root](const std::string& name) -> TComponent* {
    if (TComponent* c = Root.FindComponent(name)) return c;
    return nullptr;
  };
  for (const auto& p : pending) ReadProperties(*p.component, *p.properties, resolve);
}

void WriteComponentFile(const TComponent& Root, const std::string& FileName) {
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EReadError("Cannot create " + FileName);
  out << WriteComponent(Root).dump(2) << '\n';
  // Without the flush a full disk could go unnoticed, as text might still be in the buffer when
  // the state is tested.
  out.flush();
  if (!out) throw EReadError("Cannot write " + FileName);
}

void ReadComponentFile(TComponent& Root, const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw EReadError("Cannot open " + FileName);
  nlohmann::json form;
  try {
    in >> form;
  } catch (const nlohmann::json::exception& e) {
    throw EReadError(FileName + ": " + e.what());
  }
  // Reached only once the JSON is parsed, so a syntax error leaves Root untouched.
  ReadComponent(Root, form);
}

}  // namespace varlen

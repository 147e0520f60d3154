// The published properties of the report and of the storage contract, as
// streaming and the designer read them.
#include <vector>

#include "varlen/engine/Varlen.h"

namespace varlen {
namespace {

using nlohmann::json;

// Builds two property tables, one for TVarlen and one for TrptStorage, whose entries pair a
// published name with functions that read and write it. Small helpers turn member pointers into
// such functions, and simple values travel through them as JSON, so a caller that holds only the
// table can work on an object it supplies at call time. Both tables are built on first use and
// then shared by the objects of the class, so an entry must not hold state of one report or
// storage.
std::vector<std::string> Names(const char* const* names, size_t count) { return {names, names + count}; }

std::vector<std::string> LanguageNames() {
  return {"laEnglish", "laGerman", "laItalian", "laFrench", "laSpanish", "laRussian", "laLithuanian"};
}

// The closures capture the member pointers by value, so they stay usable after this helper
// returns. The getter's lambda returns a copy of the string although get gives a reference. A JSON
// value that is not a string makes v.get throw before the setter is called.
PropInfo StringProp(std::string name, const std::string& (TVarlen::*get)() const,
                    void (TVarlen::*set)(const std::string&), std::optional<json> def) {
  return props::Make<TVarlen>(
      std::move(name), PropKind::String, [get](const TVarlen& r) { return (r.*get)(); },
      [set](TVarlen& r, const json& v) { (r.*set)(v.get<std::string>()); }, std::move(def));
}

// The counterpart of StringProp for whole numbers. Passing std::nullopt as def makes an entry
// without a default.
PropInfo IntProp(std::string name, int (TVarlen::*get)() const, void (TVarlen::*set)(int), std::optional<json> def) {
  return props::Make<TVarlen>(
      std::move(name), PropKind::Integer, [get](const TVarlen& r) { return (r.*get)(); },
      [set](TVarlen& r, const json& v) { (r.*set)(v.get<int>()); }, std::move(def));
}

// The list getters are not const, while a table getter receives a const object; the const_cast
// bridges the two, so a getter used here must not change the object. The default is an empty list.
template <class C>
PropInfo ListProp(std::string name, TStringList (C::*get)(), void (C::*set)(const TStringList&)) {
  return props::Make<C>(
      std::move(name), PropKind::StringList, [get](const C& c) { return (const_cast<C&>(c).*get)(); },
      [set](C& c, const json& v) { (c.*set)(v.get<TStringList>()); }, json::array());
}

}  // namespace

const PropertyTable& TVarlen::Properties() const {
  // The lambda runs once, at the first call, and the language makes that initialization
  // thread-safe. Later calls return the same table, so references to it stay valid until the
  // program ends.
  static const PropertyTable table = [] {
    PropertyTable t;
    // A reference arrives as a plain TComponent. The dynamic_cast in the setters turns a component
    // of the wrong class into nullptr, so the report never gets a pointer of a false type.
    t.push_back(props::Ref<TVarlen>(
        "ViewerExt", [](const TVarlen& r) -> TComponent* { return r.GetViewerExt(); },
        [](TVarlen& r, TComponent* c) { r.SetViewerExt(dynamic_cast<TCustomRepViewer*>(c)); }));
    t.push_back(props::Ref<TVarlen>(
        "XCalcExt", [](const TVarlen& r) -> TComponent* { return r.GetXCalcExt(); },
        [](TVarlen& r, TComponent* c) { r.SetXCalcExt(dynamic_cast<TCustomRepCalculator*>(c)); }));
    t.push_back(props::Ref<TVarlen>(
        "XStorage", [](const TVarlen& r) -> TComponent* { return r.GetXStorage(); },
        [](TVarlen& r, TComponent* c) { r.SetXStorage(dynamic_cast<TrptStorage*>(c)); }));
    t.push_back(props::Object<TVarlen>("Viewer", [](TVarlen& r) -> TPersistent* { return &r.GetViewer(); }));
    t.push_back(props::Make<TVarlen>(
        "MultiLevel", PropKind::Boolean, [](const TVarlen& r) { return r.GetMultiLevel(); },
        [](TVarlen& r, const json& v) { r.SetMultiLevel(v.get<bool>()); }, json(false)));
    t.push_back(IntProp("PgSize", &TVarlen::GetPgSize, &TVarlen::SetPgSize, json(64)));
    // Unlike the other integers here, the height has no default in the table.
    t.push_back(IntProp("PgHeight", &TVarlen::GetPgHeight, &TVarlen::SetPgHeight, std::nullopt));
    t.push_back(IntProp("FirstPgSize", &TVarlen::GetFirstPgSize, &TVarlen::SetFirstPgSize, json(64)));
    // Names reads exactly 11 pointers from the array, so the count must change together with
    // kPrintOptionNames; a larger one would read past its end.
    t.push_back(props::SetOf<TVarlen, TPrintOption>(
        "Options", Names(kPrintOptionNames, 11), [](const TVarlen& r) { return r.GetOptions(); },
        [](TVarlen& r, TPrintOptions v) { r.SetOptions(v); }, TPrintOptions{prNumbersAlignRight, prScaled}));
    t.push_back(props::Enum<TVarlen, TPageOrientation>(
        "Orientation", Names(kPageOrientationNames, 3), [](const TVarlen& r) { return r.GetOrientation(); },
        [](TVarlen& r, TPageOrientation v) { r.SetOrientation(v); }, orDefault));
    t.push_back(StringProp("PrnFile", &TVarlen::GetPrnFile, &TVarlen::SetPrnFile, json("PRX")));
    t.push_back(StringProp("AliasName", &TVarlen::GetAliasName, &TVarlen::SetAliasName, json("")));
    t.push_back(IntProp("ActiveFormatNo", &TVarlen::GetActiveFormatNo, &TVarlen::SetActiveFormatNo, json(1)));
    t.push_back(StringProp("FormatFile", &TVarlen::GetFormatFile, &TVarlen::SetFormatFile, json("")));
    t.push_back(StringProp("FormatFile1", &TVarlen::GetFormatFile1, &TVarlen::SetFormatFile1, json("")));
    t.push_back(StringProp("FormatFile2", &TVarlen::GetFormatFile2, &TVarlen::SetFormatFile2, json("")));
    t.push_back(StringProp("FormatName", &TVarlen::GetFormatName, &TVarlen::SetFormatName, json("")));
    t.push_back(props::Enum<TVarlen, TRepLanguage>(
        "Language", LanguageNames(), [](const TVarlen& r) { return r.GetLanguage(); },
        [](TVarlen& r, TRepLanguage v) { r.SetLanguage(v); }, laEnglish));
    return t;
  }();
  return table;
}

const PropertyTable& TrptStorage::Properties() const {
  static const PropertyTable table = [] {
    PropertyTable t;
    // For storage properties that are plain data members: the closures read and assign the member
    // directly, with no setter in between.
    auto field = [](std::string name, std::string TrptStorage::*member) {
      return props::Make<TrptStorage>(
          std::move(name), PropKind::String, [member](const TrptStorage& s) { return s.*member; },
          [member](TrptStorage& s, const json& v) { s.*member = v.get<std::string>(); }, json(""));
    };
    // The list accessors are virtual, so calls through these pointers reach the overrides of the
    // concrete storage, such as TrptMAPIStorage.
    t.push_back(ListProp<TrptStorage>("Attachments", &TrptStorage::GetAttachments, &TrptStorage::SetAttachments));
    t.push_back(ListProp<TrptStorage>("CcRecipients", &TrptStorage::GetCcRecipients, &TrptStorage::SetCcRecipients));
    // The published name differs from the accessors: MessageText is what GetMailMessage and
    // SetMailMessage handle.
    t.push_back(ListProp<TrptStorage>("MessageText", &TrptStorage::GetMailMessage, &TrptStorage::SetMailMessage));
    t.push_back(field("ProfileName", &TrptStorage::ProfileName));
    // Kept in a local first, because Stored has to change before the entry is moved into the
    // table, which is const once built. The setter remains, so the value can still be read in.
    PropInfo password = field("Password", &TrptStorage::Password);
    password.Stored = false;  // read from an old form, never written
    t.push_back(std::move(password));
    t.push_back(props::Make<TrptStorage>(
        "Review", PropKind::Boolean, [](const TrptStorage& s) { return s.Review; },
        [](TrptStorage& s, const json& v) { s.Review = v.get<bool>(); }, json(true)));
    t.push_back(ListProp<TrptStorage>("ToRecipients", &TrptStorage::GetToRecipients, &TrptStorage::SetToRecipients));
    t.push_back(field("Subject", &TrptStorage::Subject));
    return t;
  }();
  return table;
}

}  // namespace varlen

// The process-wide component registry.
#include "varlen/platform/Registry.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace varlen {
namespace {

// Maps class names to factories and groups class names by palette page, all in one process-wide
// object behind one mutex. RegisterClass serves CreateComponent, while RegisterComponents serves
// the two palette queries; neither side checks names against the other. Pages, and names within a
// page, keep the order in which they were first registered.
struct RegistryData {
  std::mutex mutex;
  std::map<std::string, ComponentFactory> classes;
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
};

// Built on first use, so static initialisers in other source files can register before main.
RegistryData& Data() {
  static RegistryData data;
  return data;
}

}  // namespace

void RegisterClass(const std::string& ClassName, ComponentFactory Factory) {
  auto& d = Data();
  std::lock_guard lock(d.mutex);
  // Registering a name again replaces its factory.
  d.classes[ClassName] = std::move(Factory);
}

TComponent* CreateComponent(const std::string& ClassName, TComponent* Owner) {
  ComponentFactory factory;
  {
    auto& d = Data();
    std::lock_guard lock(d.mutex);
    auto it = d.classes.find(ClassName);
    if (it == d.classes.end()) return nullptr;
    // Copied so that it runs after the lock is released; a factory that creates or registers other
    // components would otherwise lock the mutex twice.
    factory = it->second;
  }
  return factory(Owner);
}

bool IsClassRegistered(const std::string& ClassName) {
  auto& d = Data();
  std::lock_guard lock(d.mutex);
  return d.classes.count(ClassName) != 0;
}

void RegisterComponents(const std::string& Page, const std::vector<std::string>& ClassNames) {
  auto& d = Data();
  std::lock_guard lock(d.mutex);
  auto it = std::find_if(d.pages.begin(), d.pages.end(), [&](const auto& p) { return p.first == Page; });
  if (it == d.pages.end()) {
    d.pages.emplace_back(Page, std::vector<std::string>{});
    // emplace_back may move the vector, which makes the old iterator invalid, so it is taken anew.
    it = d.pages.end() - 1;
  }
  // Names already on the page are skipped, so repeating a registration changes nothing.
  for (const auto& name : ClassNames)
    if (std::find(it->second.begin(), it->second.end(), name) == it->second.end()) it->second.push_back(name);
}

std::vector<std::string> PaletteClasses(const std::string& Page) {
  auto& d = Data();
  std::lock_guard lock(d.mutex);
  for (const auto& p : d.pages)
    if (p.first == Page) return p.second;
  return {};
}

std::vector<std::string> PalettePages() {
  auto& d = Data();
  std::lock_guard lock(d.mutex);
  std::vector<std::string> pages;
  for (const auto& p : d.pages) pages.push_back(p.first);
  return pages;
}

}  // namespace varlen

// The component registry: classes that can be created by name (streaming)
// and the palette pages on which the designer lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "varlen/platform/Component.h"

namespace varlen {

using ComponentFactory = std::function<TComponent*(TComponent* Owner)>;

// Makes a class creatable by name. Registering a name again replaces it.
void RegisterClass(const std::string& ClassName, ComponentFactory Factory);
// Creates a registered class with the owner; nullptr when unknown.
TComponent* CreateComponent(const std::string& ClassName, TComponent* Owner);
bool IsClassRegistered(const std::string& ClassName);

// Records classes on a palette page (in order, without repeats).
void RegisterComponents(const std::string& Page, const std::vector<std::string>& ClassNames);
std::vector<std::string> PaletteClasses(const std::string& Page);
std::vector<std::string> PalettePages();

}  // namespace varlen

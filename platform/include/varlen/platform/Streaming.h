// Streaming of published properties to and from a JSON form file.
//
// A form file holds one root component with its properties and the
// components it owns:
//   {"Class": "...", "Name": "...", "Properties": {...}, "Components": [...]}
// Component references are written as the referenced component's name and
// resolved among the root's components after all of them are read.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "varlen/platform/Component.h"
#include "varlen/platform/Exception.h"

namespace varlen {

class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// The properties of an object that differ from their stored defaults.
nlohmann::json WriteProperties(const TPersistent& Object);

// Reads properties; unknown names are ignored. References are handed to
// Resolve (by name); without it they are left as they are.
void ReadProperties(TPersistent& Object, const nlohmann::json& Properties,
                    const std::function<TComponent*(const std::string&)>& Resolve = {});

nlohmann::json WriteComponent(const TComponent& Root);
// Reads owned components into Root, creating them through the class registry.
// Throws EReadError for a class that is not registered or malformed input.
void ReadComponent(TComponent& Root, const nlohmann::json& Form);

void WriteComponentFile(const TComponent& Root, const std::string& FileName);
void ReadComponentFile(TComponent& Root, const std::string& FileName);

}  // namespace varlen

// An application of the installed library: loads a template and names its
// detail fields.
#include <cstdio>
#include <varlen/varlen.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  varlen::TVarlen report(nullptr);
  report.SetClearFieldsList(false);
  std::string name = "*";
  if (!report.LoadFormat(argv[1], name, 1)) return 1;
  varlen::tRNAMEList& fields = report.FieldByNumber(varlen::rlDetail, 1);
  std::printf("%s: first detail field %s\n", name.c_str(), fields.GetAsName().c_str());
  return fields.GetAsName() == "*" ? 1 : 0;
}

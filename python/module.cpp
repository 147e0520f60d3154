// varlen._varlen: the report component for Python. The engine runs without
// the GIL; each handler takes it back for its Python call. A handler's
// exception stops the run and is raised again by execute().
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "varlen/calc/RptCalculator.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/MessageDialog.h"

namespace py = pybind11;
using namespace varlen;

namespace {

// Messages of the engine are collected for the exception of a failed run
// rather than written to standard error; questions get their default answer.
class CollectedMessages : public MessageDialogService {
 public:
  // The caller gets an answer at once; nothing waits for a user.
  int MessageDlg(const std::string& Msg, TMsgDlgType, TMsgDlgButtons Buttons, int) override {
    Add(Msg);
    return HeadlessMessageDialogs::DefaultAnswer(Buttons);
  }
  void ShowMessage(const std::string& Msg) override { Add(Msg); }
  // Reports the query as cancelled and leaves the caller's value untouched.
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }

  void Add(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Keeps the first 20 messages and drops later ones, which bounds the memory and the exception
    // text of a run that complains at every record.
    if (shown_.size() < 20) shown_.push_back(text);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    // Empties the list while reading it, so the next run starts without these messages.
    return std::exchange(shown_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

// Installs the collector once per process. Ownership passes to SetMessageDialogService, so the raw
// pointer is good only while that service stays installed. All Report objects share this one list.
CollectedMessages* Messages() {
  static CollectedMessages* installed = [] {
    auto service = std::make_unique<CollectedMessages>();
    CollectedMessages* raw = service.get();
    SetMessageDialogService(std::move(service));
    return raw;
  }();
  return installed;
}

// Thrown through the engine when a Python handler raised; the Python error
// itself is kept in the report and raised again after the run.
struct HandlerFailed : Exception {
  HandlerFailed() : Exception("a Python handler raised an exception") {}
};

// Ignores case, and the "pr" prefix may be left out: "Abc" becomes "abc", then "prabc", and is
// compared with the lowered table names.
TPrintOption OptionByName(const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string wanted = lower(name);
  if (wanted.rfind("pr", 0) != 0) wanted = "pr" + wanted;
  // Relies on the options having the values 0 to 10 in the order of kPrintOptionNames; a new
  // option needs this bound and the one in GetOptions changed.
  for (int i = 0; i < 11; ++i)
    if (lower(kPrintOptionNames[i]) == wanted) return static_cast<TPrintOption>(i);
  throw py::value_error("unknown option name \"" + name + "\"");
}

TReportLevel LevelOf(int level) {
  // Checked before the cast, so no value outside the enumeration reaches the engine.
  if (level < rlHead || level > rlEnd) throw py::value_error("a level is 0 to 15, not " + std::to_string(level));
  return static_cast<TReportLevel>(level);
}

// Ties one engine report to its Python handlers. Properties set the report up, Execute connects
// the handlers and runs it, and during the run the handlers use the same object to read and set
// fields.
class Report {
 public:
  explicit Report(const std::string& format_file, const std::string& name) {
    // The collector has to be in place before the engine is given the template, so that messages
    // from the setup are caught too.
    Messages();
    report_.SetXCalcExt(&calc_);
    report_.SetFormatFile(format_file);
    report_.SetFormatName(name);
    report_.SetPrnFile("");
  }

  // None means no handler. Execute looks at these once, at its start, to decide which events are
  // connected; the object itself is fetched at each call, so replacing a connected handler during
  // a run takes effect at once.
  py::object on_next = py::none(), get_group_index = py::none(), on_head_line = py::none(),
             on_new_page_line = py::none(), on_detail_head_line = py::none(), on_detail_line = py::none(),
             on_sum_line = py::none(), on_second_parse = py::none();

  // Replaces the whole set. An unknown name throws before report_ is touched, so the old options
  // stay.
  void SetOptions(const std::vector<std::string>& names) {
    TPrintOptions options;
    for (const std::string& n : names) options.Include(OptionByName(n));
    report_.SetOptions(options);
  }
  std::vector<std::string> GetOptions() const {
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i)
      if (report_.GetOptions().Contains(static_cast<TPrintOption>(i))) names.emplace_back(kPrintOptionNames[i]);
    return names;
  }
  void SetPageSize(int lines) {
    if (lines < 1) throw py::value_error("a page has at least one line");
    // Both sizes are set, or the first page would keep its former length.
    report_.SetPgSize(lines);
    report_.SetFirstPgSize(lines);
  }
  int GetPageSize() const { return report_.GetPgSize(); }

  // The current value of a field, and setting it, by name.
  std::string Get(const std::string& name) {
    // Field throws KeyError for a name the template does not have.
    tRNAMEList& field = Field(name);
    return field.GetAsString();
  }
  void Set(const std::string& name, py::handle value) {
    // None becomes the empty text and True becomes "1"; bool is tested before the general case,
    // where str() would give "True". Other objects go through str(), so 3.5 arrives as "3.5".
    std::string text;
    if (value.is_none()) text = "";
    else if (py::isinstance<py::bool_>(value)) text = value.cast<bool>() ? "1" : "0";
    else if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) text = value.cast<std::string>();
    else text = py::str(value).cast<std::string>();
    Field(name).SetAsString(text);
  }
  double Sum(const std::string& name, int level) { return report_.SumByName(LevelOf(level), name); }
  double Aggregate(const std::string& kind, const std::string& name, int level) {
    static const std::pair<const char*, TAggregate> kinds[] = {
        {"count", agCount}, {"avg", agAvg}, {"min", agMin}, {"max", agMax}, {"running", agRunning}};
    // The kind must match exactly, in lower case.
    for (const auto& [k, a] : kinds)
      if (kind == k) return report_.AggregateByName(LevelOf(level), a, name);
    throw py::value_error("unknown aggregate \"" + kind + "\" (count, avg, min, max, running)");
  }
  int Page() const { return report_.GetIntPgNumber(); }

  // Runs the report into the file Path (with the template's extension), as
  // the engine writes its files: a temporary renamed when complete, under
  // the file's lock. The GIL is free while the engine works. The file made.
  std::string Execute(const std::string& path) {
    // Done at each run while the GIL is still held, since it reads Python objects.
    Install();
    // Discards messages left from earlier work, which would otherwise appear in this run's
    // exception.
    Messages()->Take();
    error_ = py::none();
    report_.SetPrnFile(path);
    bool ok = false;
    {
      // Lets other Python threads run, and lets Call take the GIL back. No Python object may be
      // touched inside this block except through Call.
      py::gil_scoped_release free;
      ok = report_.Execute(nullptr);
    }
    // A handler's exception comes before the engine's own result, so the caller sees the original
    // error and not a general message.
    if (!error_.is_none()) {
      // Moved out of the member so the report does not keep the exception, and the frames its
      // traceback holds, alive.
      py::object e = std::exchange(error_, py::none());
      // Raises the very object the handler raised, with its type; error_already_set then picks up
      // the error just set.
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr());
      throw py::error_already_set();
    }
    if (!ok) {
      std::string text;
      // One message per line, in the order they were shown.
      for (const std::string& m : Messages()->Take()) text += (text.empty() ? "" : "\n") + m;
      throw Exception(text.empty() ? "the report was not written" : text);
    }
    return report_.GetPrnFile();
  }

 private:
  tRNAMEList& Field(const std::string& name) {
    tRNAMEList& list = report_.FieldByName(name);
    // FieldByName returns a reference and so cannot say that a name is missing; FindByName decides
    // that.
    if (!list.FindByName(name)) throw py::key_error("no field \"" + name + "\" in the template");
    return list;
  }

  // Calls a Python handler with the GIL and turns its result into Out; its
  // exception ends the run. Python objects live only while the GIL is held.
  template <typename Out, typename... A>
  Out Call(py::object Report::*handler, A... args) {
    // Declared before result, so the result is released while the GIL is still held.
    py::gil_scoped_acquire gil;
    try {
      py::object result = (this->*handler)(args...);
      if constexpr (std::is_same_v<Out, bool>) {
        // Python truth decides: a next handler that returns None or 0 sets more to false.
        return PyObject_IsTrue(result.ptr()) == 1;
      } else if constexpr (std::is_same_v<Out, std::string>) {
        // None becomes an empty key; anything else goes through str(), so the number 7 gives "7".
        return result.is_none() ? std::string() : py::str(result).cast<std::string>();
      } else {
        return;
      }
    } catch (py::error_already_set& e) {
      // Only the exception object is kept; the engine is left by a C++ exception, which carries no
      // Python state.
      error_ = e.value();
      throw HandlerFailed();
    }
  }

  // Every event is assigned on each run, so a handler set back to None since the last run is
  // disconnected.
  void Install() {
    auto notify = [this](py::object Report::*h) -> TNotifyEvent {
      // An empty event tells the engine that there is no handler, which spares taking the GIL for
      // nothing.
      if ((this->*h).is_none()) return nullptr;
      return [this, h](TObject*) { Call<void>(h); };
    };
    report_.OnNext = nullptr;
    // Has its own lambda because the answer goes back through the more parameter, which notify
    // does not offer.
    if (!on_next.is_none()) report_.OnNext = [this](TObject*, bool& more) { more = Call<bool>(&Report::on_next); };
    report_.OnGetGroupIndex = nullptr;
    if (!get_group_index.is_none())
      report_.OnGetGroupIndex = [this](TObject*, TReportLevel level, std::string& key) {
        // Levels are passed to Python as plain integers, the same numbers that sum and aggregate
        // accept.
        key = Call<std::string>(&Report::get_group_index, static_cast<int>(level));
      };
    report_.OnGetSumLine = nullptr;
    if (!on_sum_line.is_none())
      report_.OnGetSumLine = [this](TObject*, TReportLevel level) { Call<void>(&Report::on_sum_line, static_cast<int>(level)); };
    report_.OnGetHeadLine = notify(&Report::on_head_line);
    report_.OnGetNewPgLine = notify(&Report::on_new_page_line);
    report_.OnGetDetailHeadLine = notify(&Report::on_detail_head_line);
    report_.OnGetDetailLine = notify(&Report::on_detail_line);
    report_.OnGetSecondParseFields = notify(&Report::on_second_parse);
  }

  // Declared before report_, which holds a pointer to it: members are destroyed in reverse order,
  // so the calculator outlives the report.
  TrptCalculator calc_;
  TVarlen report_;
  // Holds the handler's exception from Call until Execute raises it; touch it only with the GIL
  // held.
  py::object error_ = py::none();
};

}  // namespace

PYBIND11_MODULE(_varlen, m) {
  m.doc() = "The Varlen report component";
  // Static because the translator below is a lambda without captures and must still reach it after
  // this function has returned.
  static py::exception<Exception> error(m, "Error");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Exceptions of other types leave the lambda again, and pybind11 offers them to its
      // remaining translators.
      if (p) std::rethrow_exception(p);
    } catch (const Exception& e) {
      error(e.Message().c_str());
    }
  });
  // The handler attributes accept any object; whether it can be called shows only when the engine
  // reaches that event.
  py::class_<Report>(m, "Report")
      .def(py::init<const std::string&, const std::string&>(), py::arg("template"), py::arg("name") = "*")
      .def_property("options", &Report::GetOptions, &Report::SetOptions)
      .def_property("page_size", &Report::GetPageSize, &Report::SetPageSize)
      .def_readwrite("on_next", &Report::on_next)
      .def_readwrite("get_group_index", &Report::get_group_index)
      .def_readwrite("on_head_line", &Report::on_head_line)
      .def_readwrite("on_new_page_line", &Report::on_new_page_line)
      .def_readwrite("on_detail_head_line", &Report::on_detail_head_line)
      .def_readwrite("on_detail_line", &Report::on_detail_line)
      .def_readwrite("on_sum_line", &Report::on_sum_line)
      .def_readwrite("on_second_parse", &Report::on_second_parse)
      .def("__getitem__", &Report::Get)
      .def("__setitem__", &Report::Set)
      .def("sum", &Report::Sum, py::arg("name"), py::arg("level"))
      .def("aggregate", &Report::Aggregate, py::arg("kind"), py::arg("name"), py::arg("level"))
      .def_property_readonly("page", &Report::Page)
      .def("_execute", &Report::Execute, py::arg("path"));
}

// Excel workbooks for the varlen command: `varlen xlsx REPORT.htm` and
// `varlen run ... --out F.xlsx`. The writer is the module varlen-xlsx.so,
// loaded only here, so that no other run loads libxlsxwriter.
#pragma once

#include <string>

namespace varlen::cli {

// A name ending in .xlsx (any case).
bool IsXlsxName(const std::string& Path);
// Throws Exception when this varlen has no XLSX module or it is missing.
void CheckXlsxModule();
// The HTML report Html as the workbook Out; warnings on standard error.
// Returns the exit code.
int WriteXlsx(const std::string& Html, const std::string& Out, bool DecimalComma);
// A copy of the HTML template in Dir (same file name) whose every level
// starts with the comment that tells the workbook writer its level.
// Returns the copy's path; throws Exception when it cannot be made.
std::string MarkTemplateLevels(const std::string& Template, const std::string& Dir);

}  // namespace varlen::cli

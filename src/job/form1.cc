#include "job/form1.h"

#include <utility>

#include "files/paths.h"
#include "files/probe.h"
#include "job/conversion.h"
#include "job/run_job.h"
#include "records/record_codec.h"
#include "text/extract.h"

namespace qjbconv {

Form1::Form1() : host_(makeHostPlatform()), platform_(host_->platform()) {}

Form1::Form1(Platform& platform) : platform_(platform) {}

Form1::~Form1() = default;

void Form1::Form_Load() {
  job::runJob(platform_, uncHostUnreachable_);
}

bool Form1::ConvertRTFtoDOCX(std::u16string strInputFile, const std::u16string& strOutputFile,
                             const std::int32_t& wdFormatXMLDocument, const bool& UPdf) {
  (void)UPdf;  // carried for the caller; the format code alone decides the output
  return job::convertDocument(platform_.files, uncHostUnreachable_, platform_.automation,
                              std::move(strInputFile), strOutputFile, wdFormatXMLDocument)
      .converted;
}

void Form1::Carico_167(std::u16string& Compo, RecordGrid& ANA, const std::int16_t& Flag) {
  records::loadOrWriteRecords(Compo, ANA, Flag, platform_.ui);
}

std::int32_t Form1::ContaStringa(const std::u16string& Source, const std::u16string& Search) {
  return records::countOccurrences(Source, Search);
}

bool Form1::Esiste(std::u16string Nome, const bool& Lung) {
  return files::probeFile(platform_.files, uncHostUnreachable_, Nome, Lung);
}

void Form1::CancellaFile(Variant nomeFile) {
  files::removeFilesQuietly(platform_.files, nomeFile);
}

std::u16string Form1::Crea_path(std::u16string A, const bool& wmf, const bool& Radice) {
  if (wmf) return files::prepareWorkingFolder(platform_.files);
  return Radice ? files::bareName(A) : files::folderPart(A);
}

std::u16string Form1::Elimina_Estensione(std::u16string nomeFile) {
  return Crea_path(nomeFile, false, false) + Crea_path(nomeFile, false, true);
}

std::u16string Form1::Estrae_Stringa(std::u16string Stringa, const std::u16string& LeftStr,
                                     const std::u16string& RightStr, const bool& Includi) {
  return text::extractBetween(Stringa, LeftStr, RightStr, Includi);
}

std::u16string Form1::EstraeAdestra(std::u16string Stringa, std::u16string Cerca,
                                    const std::u16string& Inizio, const bool& Tutto) {
  return text::extractRightOfLast(Stringa, Cerca, Inizio, Tutto);
}

std::u16string Form1::EstraeASinistra(std::u16string Stringa, std::u16string Cerca,
                                      const std::int32_t& Inizio, const bool& EscludiCerca) {
  return text::extractLeftOfLast(Stringa, Cerca, Inizio, EscludiCerca);
}

}  // namespace qjbconv

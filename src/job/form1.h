#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/failure.h"
#include "base/variant.h"
#include "platform/platform.h"
#include "records/record_grid.h"

namespace qjbconv {

// The converter's one object: every operation of the system is a method of it, and it
// holds the one piece of state kept between calls (the unreachable-host memory of
// `Esiste`). Each method forwards to the unit that owns the behaviour.
class Form1 {
 public:
  // Runs on the machine's own platform.
  Form1();
  // Runs on `platform`, which must outlive the form.
  explicit Form1(Platform& platform);
  ~Form1();
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // The whole run: reads WORK.QJB beside the executable, converts, removes the job file
  // and ends the process. A failure it does not handle leaves it (the program entry
  // reports it).
  void Form_Load();

  // Has the word processor open `strInputFile` and save it as `strOutputFile` in the
  // format `wdFormatXMLDocument`. True only when open, save, close and quit all worked.
  bool ConvertRTFtoDOCX(std::u16string strInputFile, const std::u16string& strOutputFile,
                        const std::int32_t& wdFormatXMLDocument, const bool& UPdf);

  // Flag 1 loads record text `Compo` into `ANA`; any other value writes `ANA` into `Compo`.
  void Carico_167(std::u16string& Compo, RecordGrid& ANA, const std::int16_t& Flag = 1);
  [[nodiscard]] std::int32_t ContaStringa(const std::u16string& Source,
                                          const std::u16string& Search);

  [[nodiscard]] bool Esiste(std::u16string Nome, const bool& Lung = false);
  void CancellaFile(Variant nomeFile);

  // Folder part of `A`; its bare name with `Radice`; with `wmf`, makes "Temp" under the
  // working folder ready and returns "Temp\" (empty when it cannot be used).
  [[nodiscard]] std::u16string Crea_path(std::u16string A, const bool& wmf = false,
                                         const bool& Radice = false);
  [[nodiscard]] std::u16string Elimina_Estensione(std::u16string nomeFile);

  [[nodiscard]] std::u16string Estrae_Stringa(std::u16string Stringa, const std::u16string& LeftStr,
                                              const std::u16string& RightStr,
                                              const bool& Includi = false);
  [[nodiscard]] std::u16string EstraeAdestra(std::u16string Stringa, std::u16string Cerca,
                                             const std::u16string& Inizio = u"",
                                             const bool& Tutto = false);
  [[nodiscard]] std::u16string EstraeASinistra(std::u16string Stringa, std::u16string Cerca,
                                               const std::int32_t& Inizio = 0,
                                               const bool& EscludiCerca = false);

  [[nodiscard]] bool UncHostUnreachable() const noexcept { return uncHostUnreachable_; }

 private:
  std::unique_ptr<HostPlatform> host_;
  Platform& platform_;
  bool uncHostUnreachable_ = false;
};

}  // namespace qjbconv

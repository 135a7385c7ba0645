#include "engine/uno/document_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/XOutputStream.hpp>

#include <cerrno>

#include <rtl/ref.hxx>
#include "base/failure.h"
#include "engine/process/staged_file.h"
#include "engine/uno/output_file_stream.h"
#include "engine/uno/uno_support.h"
#include "posix/encoding.h"
#include "posix/native_name.h"
#include "posix/posix_error.h"
#include "posix/resolved_path.h"
#include "posix/unique_fd.h"
#include "posix/write_all.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

// What the PDF filter is asked besides its own way, as its FilterData; empty when nothing is.
std::vector<css::beans::PropertyValue> filterData(const PdfExport& pdf) {
  std::vector<css::beans::PropertyValue> data;
  const auto add = [&data](const char* name, css::uno::Any value) {
    data.push_back(property(name, std::move(value)));
  };
  if (pdf.pdfAPart) add("SelectPdfVersion", css::uno::Any(static_cast<sal_Int32>(*pdf.pdfAPart)));
  if (pdf.tagged) add("UseTaggedPDF", css::uno::Any(*pdf.tagged));
  if (pdf.firstPage && pdf.lastPage) {
    const std::string range = std::to_string(*pdf.firstPage) + "-" + std::to_string(*pdf.lastPage);
    add("PageRange", css::uno::Any(OUString::createFromAscii(range.c_str())));
  }
  if (pdf.headingBookmarks) add("ExportBookmarks", css::uno::Any(*pdf.headingBookmarks));
  if (pdf.maxImageResolution) {
    add("ReduceImageResolution", css::uno::Any(true));
    add("MaxImageResolution", css::uno::Any(static_cast<sal_Int32>(*pdf.maxImageResolution)));
  }
  if (pdf.imageQuality) add("Quality", css::uno::Any(static_cast<sal_Int32>(*pdf.imageQuality)));
  if (pdf.losslessImages) add("UseLosslessCompression", css::uno::Any(*pdf.losslessImages));
  return data;
}

}  // namespace

fs::path absolutePath(const std::u16string& name) {
  if (name.empty()) throw Failure(failures::kBadFileName);
  // Never ".." taken out as text: through a link it means another folder to the system.
  return fs::absolute(fs::path(posix::nativePath(name)));
}

void checkReadable(const fs::path& input) {
  struct stat info {};
  if (::stat(input.c_str(), &info) != 0) throw posix::posixFailure(errno, input.string());
  if (S_ISDIR(info.st_mode))
    throw Failure(failures::kPathFileAccess)
        .in(posix::fromAnsi(input.string()))
        .because(u"it is a folder");
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw posix::posixFailure(errno, input.string());
  char probe;
  const ssize_t got = ::read(fd, &probe, 1);
  const int error = errno;
  ::close(fd);
  if (got < 0) throw posix::posixFailure(error, input.string());
}

void storeDocument(const Reference<css::lang::XComponent>& document, const fs::path& output,
                   const ExportFilter& filter) {
  StagedOutput staged(output);
  writeDocument(document, staged.fd(), output, filter);
  staged.publish();
}

void writeDocument(const Reference<css::lang::XComponent>& document, int staged,
                   const fs::path& output, const ExportFilter& filter) {
  const rtl::Reference<OutputFileStream> stream(new OutputFileStream(staged));
  const OUString outputUrl = utf8ToOUString(fileUrl(output));
  std::vector<css::beans::PropertyValue> arguments{
      property("FilterName", css::uno::Any(toOUString(filter.name))),
      property("OutputStream", css::uno::Any(Reference<css::io::XOutputStream>(stream.get()))),
      // Export filters make relative links relative to the output's place: some take it
      // from the base, some from the address of what they write.
      property("DocumentBaseURL", css::uno::Any(outputUrl)),
      property("URL", css::uno::Any(outputUrl))};
  if (!filter.options.empty()) {
    arguments.push_back(property("FilterOptions", css::uno::Any(toOUString(filter.options))));
  }
  if (const auto data = filterData(filter.pdf); !data.empty())
    arguments.push_back(property("FilterData", css::uno::Any(properties(data))));
  // The PDF export takes that place from the document's own address instead, which is
  // where it was loaded from (for a spare, its inbox): for the export's time the document
  // is given the output's.
  const Reference<css::frame::XModel> model(document, UNO_QUERY_THROW);
  const OUString loadedFrom = model->getURL();
  const auto loadedWith = model->getArgs();
  model->attachResource(outputUrl, loadedWith);
  struct Reattach {
    const Reference<css::frame::XModel>& model;
    const OUString& url;
    const css::uno::Sequence<css::beans::PropertyValue>& arguments;
    ~Reattach() {
      try {
        model->attachResource(url, arguments);
      } catch (const css::uno::Exception&) {
        // An engine gone now fails the next call on the document, which tells it.
      }
    }
  } reattach{model, loadedFrom, loadedWith};
  try {
    Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)
        ->storeToURL("private:stream", properties(arguments));
  } catch (const css::uno::RuntimeException&) {
    throw;  // the engine may have ended: that is told
  } catch (const css::uno::Exception&) {
    // The engine fails a store whose stream refused a write: the output's own failure,
    // with the system's number, says why.
    if (stream->error() != 0) throw posix::posixFailure(stream->error(), output.string(), true);
    throw;
  }
  if (stream->error() != 0) throw posix::posixFailure(stream->error(), output.string(), true);
  if (!stream->used()) throw Failure(failures::kAutomationError, u"the engine wrote no output");
}

namespace {

// HTML loads without a window; PDF export needs a view, so such a document gets a hidden
// frame for it.
void attachView(EngineSession& engine, const Reference<css::lang::XComponent>& document) {
  Reference<css::frame::XModel> model(document, UNO_QUERY_THROW);
  if (model->getCurrentController().is()) return;
  engine.desktop()->loadComponentFromURL("private:object", "_blank", 0,
                                         properties({property("Model", css::uno::Any(model)),
                                                     property("Hidden", css::uno::Any(true))}));
}

}  // namespace

void saveDocument(EngineSession& engine, const Reference<css::lang::XComponent>& document,
                  int staged, const fs::path& output, const ExportFilter& filter) {
  try {
    if (filter.name == u"writer_pdf_Export") attachView(engine, document);
    writeDocument(document, staged, output, filter);
  } catch (const css::uno::RuntimeException& error) {
    throw engine.failure(automationErrorText(error), true);
  } catch (const css::uno::Exception& error) {
    throw engine.failure(automationFailure(error, engine.scratch()));
  }
}

}  // namespace qjbconv::engine

#include "Errors.h"

#include "GrowOptions.h"
#include "Exceptions.h"

#include <exception>
#include <new>

namespace {

void Raise(PyObject* AType, const char* AMessage)
{
    PyErr_SetString(AType, AMessage);
}

// An error that a file operation named its file in (OnFile): memory keeps its kind, everything
// else about the file is an OSError.
void RaiseFileError(const Exception& AOuter, const std::nested_exception& ANested)
{
    try {
        ANested.rethrow_nested();
    } catch (const EOutOfMemory&) {
        Raise(PyExc_MemoryError, AOuter.what());
    } catch (const std::bad_alloc&) {
        Raise(PyExc_MemoryError, AOuter.what());
    } catch (...) {
        Raise(PyExc_OSError, AOuter.what());
    }
}

void Translate(std::exception_ptr AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const EUsageError& E) {
        Raise(PyExc_ValueError, E.Text(TFrontEnd::Python).c_str());
    } catch (const ERangeError& E) {
        Raise(PyExc_ValueError, E.what());
    } catch (const EOutOfMemory& E) {
        Raise(PyExc_MemoryError, E.what());
    } catch (const std::bad_alloc&) {
        Raise(PyExc_MemoryError, EOutOfMemory().what());
    } catch (const EOSError& E) {
        PyErr_SetObject(PyExc_OSError, pybind11::make_tuple(E.ErrorCode(), E.what()).ptr());
    } catch (const EFOpenError& E) {
        Raise(PyExc_OSError, E.what());
    } catch (const EFCreateError& E) {
        Raise(PyExc_OSError, E.what());
    } catch (const EReadError& E) {
        Raise(PyExc_OSError, E.what());
    } catch (const EWriteError& E) {
        Raise(PyExc_OSError, E.what());
    } catch (const EInvalidGraphic& E) {
        Raise(PyExc_OSError, E.what());
    } catch (const Exception& E) {
        // What remains is a file's error named by OnFile, or a picture that cannot grow.
        if (const auto* Nested = dynamic_cast<const std::nested_exception*>(&E))
            RaiseFileError(E, *Nested);
        else
            Raise(PyExc_ValueError, E.what());
    }
}

} // namespace

void RegisterErrorTranslation()
{
    pybind11::register_local_exception_translator(Translate);
}

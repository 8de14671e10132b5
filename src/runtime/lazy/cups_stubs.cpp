// The functions of libcups (CUPS 2.4, libcups.so.2) that the program and its tests call, loaded on
// first use (library.h). To call another one, add its line here, with the declaration from the
// header and what it gives when the library is missing (the library's own failure result).
#include <cups/cups.h>
#include <cups/raster.h>

#include <cstdarg>
#include <cstdio>

#include "runtime/lazy/library.h"

#define CUPS_FN(fail, ret, name, params, args) KZ7_LAZY_FORWARD(cups, fail, ret, name, params, args)
#define CUPS_VOID(name, params, args) KZ7_LAZY_FORWARD_VOID(cups, name, params, args)

extern "C" {

// ---- HTTP connections and URIs ----
CUPS_FN(nullptr, http_t*, httpConnect2,
        (const char* host, int port, http_addrlist_t* addrlist, int family, http_encryption_t encryption, int blocking,
         int msec, int* cancel),
        (host, port, addrlist, family, encryption, blocking, msec, cancel))
CUPS_VOID(httpClose, (http_t * http), (http))
CUPS_VOID(httpFlush, (http_t * http), (http))
CUPS_FN(-1, int, httpGetFd, (http_t * http), (http))
CUPS_VOID(httpSetTimeout, (http_t * http, double timeout, http_timeout_cb_t cb, void* user_data),
          (http, timeout, cb, user_data))
CUPS_FN(HTTP_URI_STATUS_BAD_URI, http_uri_status_t, httpAssembleURI,
        (http_uri_coding_t encoding, char* uri, int urilen, const char* scheme, const char* username, const char* host,
         int port, const char* resource),
        (encoding, uri, urilen, scheme, username, host, port, resource))

// ---- IPP messages ----
CUPS_FN(nullptr, ipp_t*, ippNew, (void), ())
CUPS_FN(nullptr, ipp_t*, ippNewRequest, (ipp_op_t op), (op))
CUPS_VOID(ippDelete, (ipp_t * ipp), (ipp))
CUPS_FN(nullptr, ipp_attribute_t*, ippAddString,
        (ipp_t * ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, const char* language, const char* value),
        (ipp, group, value_tag, name, language, value))
CUPS_FN(nullptr, ipp_attribute_t*, ippAddStrings,
        (ipp_t * ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int num_values, const char* language,
         const char* const* values),
        (ipp, group, value_tag, name, num_values, language, values))
CUPS_FN(nullptr, ipp_attribute_t*, ippAddInteger,
        (ipp_t * ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int value),
        (ipp, group, value_tag, name, value))
CUPS_FN(nullptr, ipp_attribute_t*, ippAddIntegers,
        (ipp_t * ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int num_values, const int* values),
        (ipp, group, value_tag, name, num_values, values))
CUPS_FN(nullptr, ipp_attribute_t*, ippAddBoolean, (ipp_t * ipp, ipp_tag_t group, const char* name, char value),
        (ipp, group, name, value))
CUPS_FN(nullptr, ipp_attribute_t*, ippFindAttribute, (ipp_t * ipp, const char* name, ipp_tag_t value_tag),
        (ipp, name, value_tag))
CUPS_FN(nullptr, ipp_attribute_t*, ippFindNextAttribute, (ipp_t * ipp, const char* name, ipp_tag_t value_tag),
        (ipp, name, value_tag))
CUPS_FN(nullptr, ipp_attribute_t*, ippFirstAttribute, (ipp_t * ipp), (ipp))
CUPS_FN(nullptr, ipp_attribute_t*, ippNextAttribute, (ipp_t * ipp), (ipp))
CUPS_FN(nullptr, const char*, ippGetName, (ipp_attribute_t * attr), (attr))
CUPS_FN(IPP_TAG_ZERO, ipp_tag_t, ippGetGroupTag, (ipp_attribute_t * attr), (attr))
CUPS_FN(IPP_TAG_ZERO, ipp_tag_t, ippGetValueTag, (ipp_attribute_t * attr), (attr))
CUPS_FN(0, int, ippGetCount, (ipp_attribute_t * attr), (attr))
CUPS_FN(0, int, ippGetInteger, (ipp_attribute_t * attr, int element), (attr, element))
CUPS_FN(0, int, ippGetResolution, (ipp_attribute_t * attr, int element, int* yres, ipp_res_t* units),
        (attr, element, yres, units))
CUPS_FN(0, int, ippGetBoolean, (ipp_attribute_t * attr, int element), (attr, element))
CUPS_FN(nullptr, const char*, ippGetString, (ipp_attribute_t * attr, int element, const char** language),
        (attr, element, language))
CUPS_FN(IPP_STATUS_ERROR_INTERNAL, ipp_status_t, ippGetStatusCode, (ipp_t * ipp), (ipp))
CUPS_FN(0, int, ippGetRequestId, (ipp_t * ipp), (ipp))
CUPS_FN(0, size_t, ippAttributeString, (ipp_attribute_t * attr, char* buffer, size_t bufsize), (attr, buffer, bufsize))
CUPS_FN(IPP_PORT, int, ippPort, (void), ())
CUPS_FN("", const char*, ippOpString, (ipp_op_t op), (op))
CUPS_FN("", const char*, ippStateString, (ipp_state_t state), (state))
CUPS_FN("", const char*, ippTagString, (ipp_tag_t tag), (tag))
CUPS_FN("", const char*, ippEnumString, (const char* attrname, int enumvalue), (attrname, enumvalue))
CUPS_FN("", const char*, ippErrorString, (ipp_status_t error), (error))

// ---- requests ----
CUPS_FN(nullptr, ipp_t*, cupsDoRequest, (http_t * http, ipp_t* request, const char* resource),
        (http, request, resource))
CUPS_FN(nullptr, ipp_t*, cupsDoFileRequest, (http_t * http, ipp_t* request, const char* resource, const char* filename),
        (http, request, resource, filename))
CUPS_FN(nullptr, ipp_t*, cupsDoIORequest,
        (http_t * http, ipp_t* request, const char* resource, int infile, int outfile),
        (http, request, resource, infile, outfile))
CUPS_FN(HTTP_STATUS_ERROR, http_status_t, cupsSendRequest,
        (http_t * http, ipp_t* request, const char* resource, size_t length), (http, request, resource, length))
CUPS_FN(HTTP_STATUS_ERROR, http_status_t, cupsWriteRequestData, (http_t * http, const char* buffer, size_t length),
        (http, buffer, length))
CUPS_FN(nullptr, ipp_t*, cupsGetResponse, (http_t * http, const char* resource), (http, resource))
CUPS_FN(IPP_STATUS_ERROR_INTERNAL, ipp_status_t, cupsLastError, (void), ())
// Without the library, the reason is that it cannot be loaded.
CUPS_FN(::rt::lazy::cups().failure(), const char*, cupsLastErrorString, (void), ())

// ---- the client's settings ----
CUPS_FN("", const char*, cupsUser, (void), ())
CUPS_FN("localhost", const char*, cupsServer, (void), ())
CUPS_FN(HTTP_ENCRYPTION_IF_REQUESTED, http_encryption_t, cupsEncryption, (void), ())
CUPS_VOID(cupsSetUser, (const char* user), (user))
CUPS_VOID(cupsSetServer, (const char* server), (server))
CUPS_VOID(cupsSetEncryption, (http_encryption_t e), (e))

// ---- destinations and jobs ----
CUPS_FN(nullptr, cups_dest_t*, cupsGetNamedDest, (http_t * http, const char* name, const char* instance),
        (http, name, instance))
CUPS_VOID(cupsFreeDests, (int num_dests, cups_dest_t* dests), (num_dests, dests))
CUPS_FN(nullptr, cups_dinfo_t*, cupsCopyDestInfo, (http_t * http, cups_dest_t* dest), (http, dest))
CUPS_VOID(cupsFreeDestInfo, (cups_dinfo_t * dinfo), (dinfo))
CUPS_FN(IPP_STATUS_ERROR_INTERNAL, ipp_status_t, cupsCreateDestJob,
        (http_t * http, cups_dest_t* dest, cups_dinfo_t* info, int* job_id, const char* title, int num_options,
         cups_option_t* options),
        (http, dest, info, job_id, title, num_options, options))
CUPS_FN(HTTP_STATUS_ERROR, http_status_t, cupsStartDestDocument,
        (http_t * http, cups_dest_t* dest, cups_dinfo_t* info, int job_id, const char* docname, const char* format,
         int num_options, cups_option_t* options, int last_document),
        (http, dest, info, job_id, docname, format, num_options, options, last_document))
CUPS_FN(IPP_STATUS_ERROR_INTERNAL, ipp_status_t, cupsFinishDestDocument,
        (http_t * http, cups_dest_t* dest, cups_dinfo_t* info), (http, dest, info))
CUPS_FN(nullptr, const char*, cupsGetOption, (const char* name, int num_options, cups_option_t* options),
        (name, num_options, options))
CUPS_FN(num_options, int, cupsAddOption,
        (const char* name, const char* value, int num_options, cups_option_t** options),
        (name, value, num_options, options))
CUPS_VOID(cupsFreeOptions, (int num_options, cups_option_t* options), (num_options, options))

// ---- PWG raster ----
CUPS_FN(nullptr, cups_raster_t*, cupsRasterOpenIO, (cups_raster_iocb_t iocb, void* ctx, cups_mode_t mode),
        (iocb, ctx, mode))
CUPS_FN(nullptr, cups_raster_t*, cupsRasterOpen, (int fd, cups_mode_t mode), (fd, mode))
CUPS_VOID(cupsRasterClose, (cups_raster_t * r), (r))
CUPS_FN(0, int, cupsRasterInitPWGHeader,
        (cups_page_header2_t * h, pwg_media_t* media, const char* type, int xdpi, int ydpi, const char* sides,
         const char* sheet_back),
        (h, media, type, xdpi, ydpi, sides, sheet_back))
CUPS_FN(0u, unsigned, cupsRasterWriteHeader2, (cups_raster_t * r, cups_page_header2_t* h), (r, h))
CUPS_FN(0u, unsigned, cupsRasterWritePixels, (cups_raster_t * r, unsigned char* p, unsigned len), (r, p, len))
CUPS_FN(0u, unsigned, cupsRasterReadHeader2, (cups_raster_t * r, cups_page_header2_t* h), (r, h))
CUPS_FN(0u, unsigned, cupsRasterReadPixels, (cups_raster_t * r, unsigned char* p, unsigned len), (r, p, len))
CUPS_FN(::rt::lazy::cups().failure(), const char*, cupsRasterErrorString, (void), ())
CUPS_FN(nullptr, pwg_media_t*, pwgMediaForPWG, (const char* pwg), (pwg))
CUPS_FN(nullptr, pwg_media_t*, pwgMediaForLegacy, (const char* legacy), (legacy))
CUPS_FN(nullptr, pwg_media_t*, pwgMediaForSize, (int width, int length), (width, length))

// Without the library a URI is taken apart into empty parts: the connection to that empty host then
// fails, and cupsLastErrorString says that the library cannot be loaded.
http_uri_status_t httpSeparateURI(http_uri_coding_t decoding, const char* uri, char* scheme, int schemelen,
                                  char* username, int usernamelen, char* host, int hostlen, int* port,
                                  char* resource, int resourcelen) {
  static const auto real = ::rt::lazy::resolve<decltype(&httpSeparateURI)>(::rt::lazy::cups(), "httpSeparateURI");
  if (real != nullptr)
    return real(decoding, uri, scheme, schemelen, username, usernamelen, host, hostlen, port, resource, resourcelen);
  auto empty = [](char* text, int size) {
    if (text != nullptr && size > 0) text[0] = '\0';
  };
  empty(scheme, schemelen);
  empty(username, usernamelen);
  empty(host, hostlen);
  empty(resource, resourcelen);
  if (port != nullptr) *port = 0;
  return HTTP_URI_STATUS_OK;
}

// A variadic function cannot pass its arguments on: the resource is formatted here, as the library
// formats it, and handed to httpAssembleURI.
http_uri_status_t httpAssembleURIf(http_uri_coding_t encoding, char* uri, int urilen, const char* scheme,
                                   const char* username, const char* host, int port, const char* resourcef, ...) {
  char resource[1024];
  va_list ap;
  va_start(ap, resourcef);
  const int n = std::vsnprintf(resource, sizeof resource, resourcef, ap);
  va_end(ap);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof resource) {
    if (uri != nullptr && urilen > 0) uri[0] = '\0';
    return HTTP_URI_STATUS_OVERFLOW;
  }
  return httpAssembleURI(encoding, uri, urilen, scheme, username, host, port, resource);
}

}  // extern "C"

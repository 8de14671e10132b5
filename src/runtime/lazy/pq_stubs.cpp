// The functions of libpq (libpq.so.5) that the PostgreSQL back end, its tests and benchmarks call,
// loaded on first use (library.h). To call another one, add its line here, with the declaration from
// libpq-fe.h and what it gives when the library is missing (libpq's own failure result).
#include <libpq-fe.h>

#include "runtime/lazy/library.h"

#define PQ_FN(fail, ret, name, params, args) KZ7_LAZY_FORWARD(pq, fail, ret, name, params, args)
#define PQ_VOID(name, params, args) KZ7_LAZY_FORWARD_VOID(pq, name, params, args)

namespace {

// Without the library, the reason every connection fails.
char* missing() { return const_cast<char*>(::rt::lazy::pq().failure()); }
char* empty() {
  static char nothing[1] = "";
  return nothing;
}

}  // namespace

extern "C" {

// ---- connections ----
PQ_FN(nullptr, PGconn*, PQconnectdb, (const char* conninfo), (conninfo))
PQ_FN(nullptr, PGconn*, PQconnectdbParams, (const char* const* keywords, const char* const* values, int expand_dbname),
      (keywords, values, expand_dbname))
PQ_FN(nullptr, PGconn*, PQconnectStart, (const char* conninfo), (conninfo))
PQ_FN(nullptr, PGconn*, PQconnectStartParams,
      (const char* const* keywords, const char* const* values, int expand_dbname), (keywords, values, expand_dbname))
PQ_FN(PGRES_POLLING_FAILED, PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn))
PQ_VOID(PQfinish, (PGconn * conn), (conn))
PQ_VOID(PQreset, (PGconn * conn), (conn))
PQ_FN(0, int, PQresetStart, (PGconn * conn), (conn))
PQ_FN(PGRES_POLLING_FAILED, PostgresPollingStatusType, PQresetPoll, (PGconn * conn), (conn))
PQ_FN(PQPING_NO_ATTEMPT, PGPing, PQping, (const char* conninfo), (conninfo))
PQ_FN(PQPING_NO_ATTEMPT, PGPing, PQpingParams,
      (const char* const* keywords, const char* const* values, int expand_dbname), (keywords, values, expand_dbname))
PQ_FN(nullptr, PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg), (conninfo, errmsg))
PQ_VOID(PQconninfoFree, (PQconninfoOption * connOptions), (connOptions))
PQ_FN(CONNECTION_BAD, ConnStatusType, PQstatus, (const PGconn* conn), (conn))
PQ_FN(PQTRANS_UNKNOWN, PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn))
PQ_FN(nullptr, const char*, PQparameterStatus, (const PGconn* conn, const char* paramName), (conn, paramName))
PQ_FN(0, int, PQserverVersion, (const PGconn* conn), (conn))
PQ_FN(missing(), char*, PQerrorMessage, (const PGconn* conn), (conn))
PQ_FN(-1, int, PQsocket, (const PGconn* conn), (conn))
PQ_FN(0, int, PQbackendPID, (const PGconn* conn), (conn))
PQ_FN(nullptr, char*, PQdb, (const PGconn* conn), (conn))
PQ_FN(nullptr, char*, PQuser, (const PGconn* conn), (conn))
PQ_FN(nullptr, char*, PQhost, (const PGconn* conn), (conn))
PQ_FN(nullptr, char*, PQport, (const PGconn* conn), (conn))
PQ_FN(PQERRORS_DEFAULT, PGVerbosity, PQsetErrorVerbosity, (PGconn * conn, PGVerbosity verbosity), (conn, verbosity))
PQ_FN(nullptr, PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void* arg),
      (conn, proc, arg))
PQ_FN(nullptr, PQnoticeReceiver, PQsetNoticeReceiver, (PGconn * conn, PQnoticeReceiver proc, void* arg),
      (conn, proc, arg))
PQ_FN(nullptr, PGcancel*, PQgetCancel, (PGconn * conn), (conn))
PQ_VOID(PQfreeCancel, (PGcancel * cancel), (cancel))
PQ_FN(0, int, PQcancel, (PGcancel * cancel, char* errbuf, int errbufsize), (cancel, errbuf, errbufsize))
PQ_FN(0, int, PQlibVersion, (void), ())

// ---- commands, waiting and at once ----
PQ_FN(nullptr, PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query))
PQ_FN(nullptr, PGresult*, PQexecParams,
      (PGconn * conn, const char* command, int nParams, const Oid* paramTypes, const char* const* paramValues,
       const int* paramLengths, const int* paramFormats, int resultFormat),
      (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
PQ_FN(nullptr, PGresult*, PQprepare,
      (PGconn * conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes),
      (conn, stmtName, query, nParams, paramTypes))
PQ_FN(nullptr, PGresult*, PQexecPrepared,
      (PGconn * conn, const char* stmtName, int nParams, const char* const* paramValues, const int* paramLengths,
       const int* paramFormats, int resultFormat),
      (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
PQ_FN(nullptr, PGresult*, PQdescribePrepared, (PGconn * conn, const char* stmt), (conn, stmt))
PQ_FN(0, int, PQsendQuery, (PGconn * conn, const char* query), (conn, query))
PQ_FN(0, int, PQsendQueryParams,
      (PGconn * conn, const char* command, int nParams, const Oid* paramTypes, const char* const* paramValues,
       const int* paramLengths, const int* paramFormats, int resultFormat),
      (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
PQ_FN(0, int, PQsendPrepare,
      (PGconn * conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes),
      (conn, stmtName, query, nParams, paramTypes))
PQ_FN(0, int, PQsendQueryPrepared,
      (PGconn * conn, const char* stmtName, int nParams, const char* const* paramValues, const int* paramLengths,
       const int* paramFormats, int resultFormat),
      (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
PQ_FN(nullptr, PGresult*, PQgetResult, (PGconn * conn), (conn))
PQ_FN(0, int, PQconsumeInput, (PGconn * conn), (conn))
PQ_FN(0, int, PQisBusy, (PGconn * conn), (conn))
PQ_FN(-1, int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg))
PQ_FN(-1, int, PQflush, (PGconn * conn), (conn))
PQ_FN(0, int, PQenterPipelineMode, (PGconn * conn), (conn))
PQ_FN(0, int, PQexitPipelineMode, (PGconn * conn), (conn))
PQ_FN(0, int, PQpipelineSync, (PGconn * conn), (conn))
PQ_FN(PQ_PIPELINE_OFF, PGpipelineStatus, PQpipelineStatus, (const PGconn* conn), (conn))
PQ_FN(-1, int, PQputCopyData, (PGconn * conn, const char* buffer, int nbytes), (conn, buffer, nbytes))
PQ_FN(-1, int, PQputCopyEnd, (PGconn * conn, const char* errormsg), (conn, errormsg))
PQ_FN(-2, int, PQgetCopyData, (PGconn * conn, char** buffer, int async), (conn, buffer, async))

// ---- results ----
PQ_FN(PGRES_FATAL_ERROR, ExecStatusType, PQresultStatus, (const PGresult* res), (res))
PQ_FN(empty(), char*, PQresStatus, (ExecStatusType status), (status))
PQ_FN(missing(), char*, PQresultErrorMessage, (const PGresult* res), (res))
PQ_FN(nullptr, char*, PQresultErrorField, (const PGresult* res, int fieldcode), (res, fieldcode))
PQ_FN(0, int, PQntuples, (const PGresult* res), (res))
PQ_FN(0, int, PQnfields, (const PGresult* res), (res))
PQ_FN(nullptr, char*, PQfname, (const PGresult* res, int field_num), (res, field_num))
PQ_FN(-1, int, PQfnumber, (const PGresult* res, const char* field_name), (res, field_name))
PQ_FN(0, Oid, PQftype, (const PGresult* res, int field_num), (res, field_num))
PQ_FN(empty(), char*, PQcmdStatus, (PGresult * res), (res))
PQ_FN(empty(), char*, PQcmdTuples, (PGresult * res), (res))
PQ_FN(0, Oid, PQoidValue, (const PGresult* res), (res))
PQ_FN(nullptr, char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num))
PQ_FN(0, int, PQgetlength, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num))
PQ_FN(1, int, PQgetisnull, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num))
PQ_VOID(PQclear, (PGresult * res), (res))
PQ_VOID(PQfreemem, (void* ptr), (ptr))

// ---- quoting ----
PQ_FN(nullptr, char*, PQescapeLiteral, (PGconn * conn, const char* str, size_t len), (conn, str, len))
PQ_FN(nullptr, char*, PQescapeIdentifier, (PGconn * conn, const char* str, size_t len), (conn, str, len))
PQ_FN(nullptr, unsigned char*, PQescapeByteaConn,
      (PGconn * conn, const unsigned char* from, size_t from_length, size_t* to_length),
      (conn, from, from_length, to_length))
PQ_FN(nullptr, unsigned char*, PQunescapeBytea, (const unsigned char* strtext, size_t* retbuflength),
      (strtext, retbuflength))

}  // extern "C"

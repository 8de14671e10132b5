#include "runtime/files/errors.h"

namespace rt {

namespace {
int g_code = 0;
std::string g_text;

struct ErrorText {
  int code;
  const char* text;
};

// Every text is upper case and at most 37 characters, so that a file's short name, ": " and the
// text fit the program-stop window.
constexpr ErrorText kTexts[] = {
    {err::FileNotFound, "FILE NOT FOUND"},
    {err::PathNotFound, "PATH NOT FOUND"},
    {4, "TOO MANY OPEN FILES"},
    {err::AccessDenied, "ACCESS DENIED"},
    {err::InvalidHandle, "INVALID FILE HANDLE"},
    {err::SharingViolation, "FILE IN USE BY ANOTHER STATION"},
    {err::RecordNotAvailable, "RECORD NOT AVAILABLE"},
    {err::RecordNotFound, "RECORD NOT FOUND"},
    {err::DiskFull, "DISK FULL"},
    {err::DuplicateKey, "CREATES DUPLICATE KEY"},
    {err::RebuildKeys, "KEY FILE MUST BE REBUILT"},
    {err::FileExists, "FILE ALREADY EXISTS"},
    {err::FileShrank, "FILE GOT SHORTER"},
    {err::FileReplaced, "FILE WAS REPLACED"},
    {err::ProgramFile, "PROGRAM'S OWN FILE"},
    {err::NameIsLink, "NAME IS A LINK"},
    {err::NotPlainFile, "NOT A PLAIN FILE"},
    {err::NotOurFile, "NOT A KZ7SETUP DATA FILE"},
    {err::DamagedFile, "DATA FILE IS DAMAGED"},
    {err::BadRecordLength, "RECORD LENGTH DOES NOT MATCH"},
    {err::NetworkFolder, "DATA ON A NETWORK FOLDER: NOT SAFE"},
    {err::IoError, "DISK READ OR WRITE ERROR"},
    {err::ConnectionLost, "DATABASE CONNECTION LOST"},
    {err::ServerShutDown, "DATABASE SERVER ENDED THE CONNECTION"},
    {err::CannotConnect, "CANNOT CONNECT TO THE DATABASE"},
    {err::LoginRefused, "DATABASE LOGIN REFUSED"},
    {err::ServerTimeOut, "DATABASE SERVER DID NOT ANSWER"},
    {err::NoSuchDatabase, "DATABASE DOES NOT EXIST"},
    {err::ServerBusy, "DATABASE SERVER HAS NO ROOM"},
};
}  // namespace

std::string errorTextFor(int code) {
  if (code == 0) return {};
  for (const auto& e : kTexts)
    if (e.code == code) return e.text;
  return "ERROR " + std::to_string(code);
}

int errorCode() { return g_code; }
const std::string& errorText() { return g_text; }

void setError(int code) { setError(code, errorTextFor(code)); }

void setError(int code, const std::string& text) {
  g_code = code;
  g_text = code == 0 ? std::string() : text;
}

void clearError() { setError(0); }

}  // namespace rt

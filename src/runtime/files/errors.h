// The run time's error state. Every keyed-file and DOS-file operation leaves an error code and an
// error text here; a blank text (and code 0) means the operation succeeded.
#pragma once
#include <string>

namespace rt {

namespace err {
constexpr int FileNotFound = 2;        // "FILE NOT FOUND"
constexpr int PathNotFound = 3;        // "PATH NOT FOUND"
constexpr int AccessDenied = 5;        // "ACCESS DENIED"
constexpr int InvalidHandle = 6;       // "INVALID FILE HANDLE" (file not open)
constexpr int SharingViolation = 32;   // "FILE IN USE BY ANOTHER STATION"
constexpr int RecordNotAvailable = 33; // "RECORD NOT AVAILABLE"
constexpr int RecordNotFound = 35;     // "RECORD NOT FOUND"
constexpr int DiskFull = 39;           // "DISK FULL"
constexpr int DuplicateKey = 40;       // "CREATES DUPLICATE KEY"
constexpr int FileExists = 80;         // "FILE ALREADY EXISTS"
// Files the program refuses to use as they are found.
constexpr int FileShrank = 83;         // "FILE GOT SHORTER" (read fewer bytes than it measured)
constexpr int FileReplaced = 84;       // "FILE WAS REPLACED" (not the file this run made)
constexpr int ProgramFile = 85;        // "PROGRAM'S OWN FILE" (a save over one of its files)
constexpr int NameIsLink = 86;         // "NAME IS A LINK"
constexpr int NotPlainFile = 87;       // "NOT A PLAIN FILE" (a folder, a FIFO, a device)
constexpr int RebuildKeys = 46;        // "KEY FILE MUST BE REBUILT"
constexpr int NotOurFile = 90;         // "NOT A KZ7SETUP DATA FILE"
constexpr int DamagedFile = 91;        // "DATA FILE IS DAMAGED"
constexpr int BadRecordLength = 92;    // "RECORD LENGTH DOES NOT MATCH"
constexpr int NetworkFolder = 93;      // "DATA ON A NETWORK FOLDER: NOT SAFE"
constexpr int IoError = 94;            // "DISK READ OR WRITE ERROR"
// The database server of KZ7_DATABASE (PostgreSQL), in the server's own reasons.
constexpr int ConnectionLost = 95;     // "DATABASE CONNECTION LOST"
constexpr int ServerShutDown = 96;     // "DATABASE SERVER ENDED THE CONNECTION"
constexpr int CannotConnect = 97;      // "CANNOT CONNECT TO THE DATABASE"
constexpr int LoginRefused = 98;       // "DATABASE LOGIN REFUSED"
constexpr int ServerTimeOut = 99;      // "DATABASE SERVER DID NOT ANSWER"
constexpr int NoSuchDatabase = 89;     // "DATABASE DOES NOT EXIST"
constexpr int ServerBusy = 88;         // "DATABASE SERVER HAS NO ROOM"
}  // namespace err

// The text the run time gives for a code (upper case, at most 37 characters so that
// "KZ7PNTR: " + text fits the program-stop window). Unknown codes give "ERROR <n>".
std::string errorTextFor(int code);

int errorCode();
const std::string& errorText();   // blank on success
void setError(int code);          // code 0 clears
void setError(int code, const std::string& text);
void clearError();

}  // namespace rt

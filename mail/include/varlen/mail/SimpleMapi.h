/* The five functions, records, flags and result codes of the published
 * Simple MAPI interface, as our mail layer (libvarlen-mapi.so.1) exports
 * them and TrptMAPIStorage calls them. Plain C so that any program may load
 * the layer; the strings are 8-bit texts, zero-terminated.
 *
 * Sizes follow the published interface: ULONG and FLAGS are 32 bits, the
 * session handle LHANDLE is 32 bits (0 is no session), a window handle is
 * pointer-sized.
 */
#ifndef VARLEN_MAIL_SIMPLEMAPI_H
#define VARLEN_MAIL_SIMPLEMAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ULONG;
typedef uint32_t FLAGS;
typedef uint32_t LHANDLE;
typedef uintptr_t ULONG_PTR;
typedef char* LPSTR;

typedef struct MapiRecipDesc {
  ULONG ulReserved;
  ULONG ulRecipClass; /* MAPI_ORIG, MAPI_TO, MAPI_CC, MAPI_BCC */
  LPSTR lpszName;
  LPSTR lpszAddress; /* "addr" or "SMTP:addr" */
  ULONG ulEIDSize;
  void* lpEntryID;
} MapiRecipDesc;

typedef struct MapiFileDesc {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition; /* place in the note text; ignored by our layer */
  LPSTR lpszPathName;
  LPSTR lpszFileName; /* name shown to the recipient; NULL: from the path */
  void* lpFileType;
} MapiFileDesc;

typedef struct MapiMessage {
  ULONG ulReserved;
  LPSTR lpszSubject;
  LPSTR lpszNoteText;
  LPSTR lpszMessageType;
  LPSTR lpszDateReceived;
  LPSTR lpszConversationID;
  FLAGS flFlags;
  MapiRecipDesc* lpOriginator;
  ULONG nRecipCount;
  MapiRecipDesc* lpRecips;
  ULONG nFileCount;
  MapiFileDesc* lpFiles;
} MapiMessage;

/* Recipient classes. */
#define MAPI_ORIG 0
#define MAPI_TO 1
#define MAPI_CC 2
#define MAPI_BCC 3

/* Flags. */
#define MAPI_LOGON_UI 0x00000001
#define MAPI_NEW_SESSION 0x00000002
#define MAPI_DIALOG 0x00000008

/* Result codes. */
#define SUCCESS_SUCCESS 0
#define MAPI_USER_ABORT 1
#define MAPI_E_FAILURE 2
#define MAPI_E_LOGIN_FAILURE 3
#define MAPI_E_DISK_FULL 4
#define MAPI_E_INSUFFICIENT_MEMORY 5
#define MAPI_E_ACCESS_DENIED 6
#define MAPI_E_TOO_MANY_SESSIONS 8
#define MAPI_E_TOO_MANY_FILES 9
#define MAPI_E_TOO_MANY_RECIPIENTS 10
#define MAPI_E_ATTACHMENT_NOT_FOUND 11
#define MAPI_E_ATTACHMENT_OPEN_FAILURE 12
#define MAPI_E_ATTACHMENT_WRITE_FAILURE 13
#define MAPI_E_UNKNOWN_RECIPIENT 14
#define MAPI_E_BAD_RECIPTYPE 15
#define MAPI_E_NO_MESSAGES 16
#define MAPI_E_INVALID_MESSAGE 17
#define MAPI_E_TEXT_TOO_LARGE 18
#define MAPI_E_INVALID_SESSION 19
#define MAPI_E_TYPE_NOT_SUPPORTED 20
#define MAPI_E_AMBIGUOUS_RECIPIENT 21
#define MAPI_E_MESSAGE_IN_USE 22
#define MAPI_E_NETWORK_FAILURE 23
#define MAPI_E_INVALID_EDITFIELDS 24
#define MAPI_E_INVALID_RECIPS 25
#define MAPI_E_NOT_SUPPORTED 26

/* The entry points, by their export names "MAPILogon", "MAPILogoff",
 * "MAPISendMail", "MAPIFreeBuffer" and "MAPIResolveName". */
typedef ULONG (*LPMAPILOGON)(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword, FLAGS flFlags,
                             ULONG ulReserved, LHANDLE* lplhSession);
typedef ULONG (*LPMAPILOGOFF)(LHANDLE lhSession, ULONG_PTR ulUIParam, FLAGS flFlags, ULONG ulReserved);
typedef ULONG (*LPMAPISENDMAIL)(LHANDLE lhSession, ULONG_PTR ulUIParam, MapiMessage* lpMessage, FLAGS flFlags,
                                ULONG ulReserved);
typedef ULONG (*LPMAPIFREEBUFFER)(void* pv);
typedef ULONG (*LPMAPIRESOLVENAME)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszName, FLAGS flFlags,
                                   ULONG ulReserved, MapiRecipDesc** lppRecip);

/* Optional export of our layer, not part of Simple MAPI: shows (1) or ends
 * (0) the busy cursor in a program with windows; calls nest. */
typedef void (*LPVARLENMAPIBUSYCURSOR)(int busy);
// The transfer's own words for the last failed send of this thread
// ("Failed to connect to ... Connection refused"); "" after a success.
typedef const char* (*LPVARLENMAPILASTERROR)(void);

#ifdef __cplusplus
}
#endif

#endif

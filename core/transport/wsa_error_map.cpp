// The translation of socket errors into the library's error codes.
#include "transport/mail_send.h"

// The enum overload only converts f to int and forwards, so both overloads share one table.
int MailSend::GetWSAErrMsg(int wsaError, FunctionType f) { return GetWSAErrMsg(wsaError, static_cast<int>(f)); }

// Maps each socket error to a message code. A few errors choose by f against connect, send or
// other. Any error not listed gives 1, as does one listed error when f is neither connect nor
// send.
int MailSend::GetWSAErrMsg(int wsaError, int f) {
  switch (wsaError) {
    case 10013: return 2322;
    case 10014: return f == connect ? 2309 : f == send ? 2310 : 1;
    case 10022: return f == connect ? 2311 : f == other ? 2312 : 2313;
    case 10024: return 2315;
    case 10035: return 2321;
    case 10036: return 2304;
    case 10038: return 2319;
    case 10039: return 2308;
    case 10047: return 2306;
    case 10048: return 2303;
    case 10049: return 2305;
    case 10050: return 2302;
    case 10051: return 2316;
    case 10052: return 2323;
    case 10053: return 2326;
    case 10054: return 2327;
    case 10055: return f == connect ? 2317 : 2318;
    case 10056: return 2314;
    case 10057: return 2324;
    case 10058: return 2325;
    case 10060: return 2320;
    case 10061: return 2307;
    case 10093: return 2301;
    default: return 1;
  }
}

#pragma once
// Everything testsupport offers, in one include: the loopback helpers (WaitUntil, FreePort, ...),
// the scripted servers, and the real peers (nginx, tinyproxy, microsocks) that run as child
// processes on free 127.0.0.1 ports with configurations of their own and are stopped by their
// process id. (These lived in http/tests/support until every module's tests shared them.)
#include "EchoServer.h"
#include "MicrosocksServer.h"
#include "NginxServer.h"
#include "PeerProcess.h"
#include "ScriptedPeer.h"
#include "ScriptedServer.h"
#include "SilentPort.h"
#include "TestCertificates.h"
#include "TestHelpers.h"
#include "TinyproxyServer.h"

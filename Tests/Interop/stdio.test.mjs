// The official MCP client starts morvane-mcp as a child process and talks to it over stdio.

import assert from 'node:assert/strict';

import { connectStdio, executableFromEnvironment, makeLibraryDirectory } from './harness.mjs';
import { describeLibraryWalkthrough } from './walkthrough.mjs';

const binary = executableFromEnvironment('MORVANE_MCP_BINARY');
const clientName = 'morvane-interop-stdio';

describeLibraryWalkthrough({
    title: 'morvane-mcp over stdio',
    transportKind: 'stdio',
    async open() {
        const storageDirectory = await makeLibraryDirectory();
        const session = await connectStdio({ binary, storageDirectory, clientName });
        return {
            session,
            storageDirectory,
            clientName,
            async shutDown() {
                const pid = session.transport.pid;
                const started = performance.now();
                await session.client.close();
                // The client ends standard input and signals the server only after two seconds;
                // a server that leaves on end of input is gone long before that.
                assert.ok(performance.now() - started < 1500, 'the server did not exit at the end of its input');
                assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' });
                assert.equal(Buffer.concat(session.stderr).toString(), '');
            },
        };
    },
});

// The official MCP client talks Streamable HTTP to MorvaneHTTPTestHost, which serves the same
// handler through the loopback HTTP server.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
    connectHTTP, executableFromEnvironment, makeLibraryDirectory, readJournal, removeLibraryDirectory,
    startHTTPTestHost,
} from './harness.mjs';
import { describeLibraryWalkthrough } from './walkthrough.mjs';

const binary = executableFromEnvironment('MORVANE_HTTP_TEST_HOST');
const lowerCaseUUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

describeLibraryWalkthrough({
    title: 'MorvaneHTTPTestHost over Streamable HTTP',
    transportKind: 'http',
    async open() {
        const storageDirectory = await makeLibraryDirectory();
        const host = await startHTTPTestHost({ binary, storageDirectory });
        assert.match(host.endpoint, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);
        const clientName = 'morvane-interop-http';
        const session = await connectHTTP({ endpoint: host.endpoint, clientName });
        assert.match(session.transport.sessionId, lowerCaseUUID);
        assert.equal(session.transport.protocolVersion, '2025-06-18');
        return {
            session,
            storageDirectory,
            clientName,
            async shutDown() {
                await session.transport.terminateSession();
                assert.equal(session.transport.sessionId, undefined);
                await session.client.close();
                assert.deepEqual(await host.stop(), { code: 0, signal: null });
                assert.equal(Buffer.concat(host.stderr).toString(), '');
            },
        };
    },
});

describe('HTTP sessions keep each client apart', { timeout: 60000 }, () => {
    let storageDirectory;
    let host;
    const sessions = [];

    before(async () => {
        storageDirectory = await makeLibraryDirectory();
        host = await startHTTPTestHost({ binary, storageDirectory });
    });

    after(async () => {
        for (const session of sessions) {
            await session.client.close().catch(() => {});
        }
        await host?.stop();
        await removeLibraryDirectory(storageDirectory);
    });

    it('two clients at once get their own sessions and their own journal records', async () => {
        const names = ['Interop Alpha', 'Interop Beta'];
        const connecting = names.map((clientName) => connectHTTP({ endpoint: host.endpoint, clientName }));
        sessions.push(...await Promise.all(connecting));
        const [alpha, beta] = sessions;
        assert.match(alpha.transport.sessionId, lowerCaseUUID);
        assert.match(beta.transport.sessionId, lowerCaseUUID);
        assert.notEqual(alpha.transport.sessionId, beta.transport.sessionId);

        // Interleaved calls: each is journaled under the name its own session reported.
        const created = await alpha.client.callTool({ name: 'create_folder', arguments: { name: 'Shared' } });
        assert.equal(created.isError, false, created.content[0].text);
        for (const session of [beta, alpha, beta]) {
            const listed = await session.client.callTool({ name: 'list_folders', arguments: {} });
            assert.equal(listed.isError, false);
            assert.deepEqual(listed.structuredContent.folders.map((folder) => folder.name), ['Shared']);
        }

        const journal = await readJournal(storageDirectory);
        const records = Object.fromEntries(journal.connectedClients.map((record) => [record.clientName, record]));
        assert.deepEqual(Object.keys(records).sort(), names);
        assert.equal(records['Interop Alpha'].toolCallCount, 2);
        assert.equal(records['Interop Beta'].toolCallCount, 2);
        for (const record of Object.values(records)) {
            assert.equal(record.transport, 'http');
            assert.equal(record.clientVersion, '1.0.0');
        }
        assert.deepEqual(journal.recentActivities.map((entry) => [entry.action, entry.clientName, entry.transport]), [
            ['createdFolder', 'Interop Alpha', 'http'],
        ]);
    });

    it('a session lives on the server until the client terminates it', async () => {
        const [alpha, beta] = sessions;
        const alphaSessionId = alpha.transport.sessionId;
        const toolCallCounts = async () => {
            const journal = await readJournal(storageDirectory);
            const records = journal.connectedClients;
            return Object.fromEntries(records.map((record) => [record.clientName, record.toolCallCount]));
        };
        const callFromJoinedClient = async () => {
            const joined = await connectHTTP({
                endpoint: host.endpoint,
                clientName: 'ignored',
                sessionId: alphaSessionId,
            });
            sessions.push(joined);
            const listed = await joined.client.callTool({ name: 'list_folders', arguments: {} });
            assert.equal(listed.isError, false);
            await joined.client.close();
        };

        // While the session lives, its id alone carries the identity alpha reported at its handshake.
        await callFromJoinedClient();
        assert.deepEqual(await toolCallCounts(), { 'Interop Alpha': 3, 'Interop Beta': 2 });

        await alpha.transport.terminateSession();
        assert.equal(alpha.transport.sessionId, undefined);

        // After the DELETE the id is a stranger's: the call no longer counts for alpha.
        await callFromJoinedClient();
        const counts = await toolCallCounts();
        assert.equal(counts['Interop Alpha'], 3);
        assert.equal(counts['Interop Beta'], 2);
        assert.deepEqual(Object.values(counts).sort(), [1, 2, 3]);

        const listed = await beta.client.callTool({ name: 'list_scripts', arguments: {} });
        assert.deepEqual(listed.structuredContent, { count: 0, scripts: [] });
        assert.equal((await toolCallCounts())['Interop Beta'], 3);
        assert.deepEqual(sessions.flatMap((session) => session.errors.map(String)), []);
    });
});

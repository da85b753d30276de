// Starts the servers under test and connects the official MCP client to them.
//
// The binaries come from the environment (Tests/Interop/run sets both):
//   MORVANE_MCP_BINARY      the built morvane-mcp (stdio)
//   MORVANE_HTTP_TEST_HOST  the built MorvaneHTTPTestHost (loopback HTTP)

import { spawn } from 'node:child_process';
import { accessSync, constants as fsConstants } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export const clientVersion = '1.0.0';

export function executableFromEnvironment(variable) {
    const path = process.env[variable];
    if (!path) {
        throw new Error(`${variable} is not set; run the suite through Tests/Interop/run <build-dir>`);
    }
    accessSync(path, fsConstants.X_OK);
    return path;
}

export async function makeLibraryDirectory() {
    return mkdtemp(join(tmpdir(), 'morvane-interop-'));
}

export async function removeLibraryDirectory(directory) {
    if (directory) {
        await rm(directory, { recursive: true, force: true });
    }
}

// Records every message the server sends, the initialize result included: the client installs
// its handler while connecting, so the recorder wraps whatever handler is assigned.
function recordIncomingMessages(transport) {
    const received = [];
    let handler;
    Object.defineProperty(transport, 'onmessage', {
        configurable: true,
        get: () => handler,
        set: (next) => {
            handler = next && ((message, extra) => {
                received.push(message);
                return next(message, extra);
            });
        },
    });
    return received;
}

// A connected client together with everything a test inspects about its session.
async function connectClient(transport, clientName) {
    const received = recordIncomingMessages(transport);
    const client = new Client({ name: clientName, version: clientVersion });
    const errors = [];
    client.onerror = (error) => errors.push(error);
    await client.connect(transport);
    const initializeReply = received.find((message) => message.id !== undefined && message.result?.serverInfo);
    const initializeResult = initializeReply?.result;
    return { client, transport, errors, initializeResult };
}

// Spawns morvane-mcp on a library directory, as an AI client application would.
// Notifications are off so that a running Morvane on this machine never hears of the test.
export async function connectStdio({ binary, storageDirectory, clientName }) {
    const transport = new StdioClientTransport({
        command: binary,
        args: ['--storage-dir', storageDirectory, '--no-notify'],
        stderr: 'pipe',
    });
    const stderr = [];
    transport.stderr?.on('data', (chunk) => stderr.push(chunk));
    const session = await connectClient(transport, clientName);
    return { ...session, stderr };
}

// Runs MorvaneHTTPTestHost on a free loopback port and waits for the endpoint line.
export async function startHTTPTestHost({ binary, storageDirectory }) {
    const child = spawn(binary, ['--storage-dir', storageDirectory, '--no-notify'], {
        stdio: ['pipe', 'pipe', 'pipe'],
    });
    const stderr = [];
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    child.stdin.on('error', () => {}); // a host that is already gone cannot be told to stop
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

    const endpoint = await new Promise((resolve, reject) => {
        const lines = createInterface({ input: child.stdout });
        const timer = setTimeout(() => {
            reject(new Error('MorvaneHTTPTestHost printed no endpoint within 10 s'));
        }, 10000);
        lines.once('line', (line) => {
            clearTimeout(timer);
            resolve(line.trim());
        });
        exited.then(({ code, signal }) => {
            clearTimeout(timer);
            const reason = `${code ?? signal}`;
            reject(new Error(`MorvaneHTTPTestHost exited (${reason}) before it was ready: ${Buffer.concat(stderr)}`));
        });
    });

    return {
        endpoint,
        stderr,
        // Closing standard input is the host's orderly shutdown; resolves with its exit status.
        async stop() {
            if (child.exitCode === null && child.signalCode === null) {
                child.stdin.end();
            }
            const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
            const status = await exited;
            clearTimeout(timer);
            return status;
        },
    };
}

// With a sessionId the client joins that session as a client restarted with its session id
// would: it sends no initialize, so the server alone knows who the session belongs to.
export async function connectHTTP({ endpoint, clientName, sessionId }) {
    const transport = new StreamableHTTPClientTransport(new URL(endpoint), { sessionId });
    return connectClient(transport, clientName);
}

export async function readJournal(storageDirectory) {
    return JSON.parse(await readFile(join(storageDirectory, 'mcp-activity.json'), 'utf8'));
}

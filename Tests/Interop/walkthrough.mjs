// One session of an AI client with a fresh library, driven through the official MCP client:
// the handshake, the four listings, all 17 tools with the arguments a client sends, every
// resource, both prompts, the errors a client meets, and the journal the session leaves behind.
// Each transport runs the same walkthrough; the steps build on each other in order.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { clientVersion, readJournal, removeLibraryDirectory } from './harness.mjs';

const uuidPattern = /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/;
const datePattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;

const toolNames = [
    'list_scripts', 'search_scripts', 'get_script', 'create_script', 'update_script', 'edit_script',
    'duplicate_script', 'move_script', 'pin_script', 'trash_script', 'restore_script', 'analyze_script',
    'open_script', 'list_folders', 'create_folder', 'rename_folder', 'delete_folder',
];
const readToolNames = new Set(['list_scripts', 'search_scripts', 'get_script', 'analyze_script', 'list_folders']);

const keynoteLines = [
    '# Opening',
    'Welcome everyone to the **launch** today. [pause]',
    '',
    '## Details',
    'Our new product ships soon.',
    '',
    '# Closing',
    'Thank you all. (smile)',
];
const keynoteBody = keynoteLines.join('\n');
const keynotePreview = 'Welcome everyone to the **launch** today. [pause] Our new product ships soon.';
const keynoteSections = [
    { title: 'Opening', level: 1, word_index: 0, line_number: 1 },
    { title: 'Details', level: 2, word_index: 6, line_number: 4 },
    { title: 'Closing', level: 1, word_index: 11, line_number: 7 },
];
// The keynote after its "Closing" section got new content.
const editedKeynoteBody = [...keynoteLines.slice(0, 7), 'Thanks for watching, see you soon. [smile]'].join('\n');
const draftBody = 'Quick draft line for the demo.';

const instructionsFirstLine =
    "Morvane is a local-first macOS notch teleprompter app. You can create, read, search, edit, organize, pin, and soft-delete teleprompter scripts and folders directly inside the user's Morvane library.";

function writePromptText({ topic, duration, tone, folderSentence }) {
    return [
        `Write a spoken teleprompter script for Morvane about: ${topic}.`,
        '',
        'Requirements:',
        `- Target speaking duration: ~${duration} seconds (assume ~145 WPM unless specified).`,
        `- Tone: ${tone}.`,
        '- Use `# Section Title` cue headers for each logical beat (e.g., `# Opening Hook`, `# Key Points`, `# Closing`).',
        '- Add natural inline stage cues like `[smile]`, `[pause]`, or `[breathe]` where the speaker should pace themselves.',
        '- Highlight key vocal stress points with `**bold**`.',
        '- Write for the ear, not the page: crisp short sentences and clean transitions.',
        '',
        'Workflow:',
        '1. Call `analyze_script` on your draft to verify the exact spoken word count and estimated read duration.',
        "2. Adjust length if it's more than ~15% away from the target duration.",
        `3. Save the finished script with \`create_script\` (${folderSentence}) and pass \`open_in_morvane: true\` so it appears immediately in Morvane.`,
    ].join('\n');
}

function polishPromptText({ script, lengthSentence }) {
    return [
        `Load script ${script} using \`get_script\`, then polish it for live teleprompter delivery in Morvane:`,
        '- Break long sentences into breathable spoken lines.',
        '- Ensure logical `# Section` cue headings exist so the speaker can jump between beats.',
        '- Insert helpful `[pause]`, `[breathe]`, or `[smile]` stage cues where pacing helps.',
        '- Emphasize pivotal words with `**bold**`.',
        `- ${lengthSentence}`,
        '- Verify word count and estimated read time with `analyze_script`, then save your revision with `update_script`.',
    ].join('\n');
}

// The summary a listing shows for a script whose detail object is known.
function summaryFromDetail(detail, preview) {
    const { body, raw_title, sections, markdown_mirror_path, ...shared } = detail;
    return { ...shared, section_count: sections.length, preview };
}

function assertDates(record) {
    assert.match(record.created_at, datePattern);
    assert.match(record.updated_at, datePattern);
    assert.ok(record.updated_at >= record.created_at, `${record.updated_at} precedes ${record.created_at}`);
}

async function assertRejectsWith(promise, code, message) {
    await assert.rejects(promise, (error) => {
        assert.ok(error instanceof McpError, `expected an McpError, got ${error}`);
        assert.equal(error.code, code);
        assert.equal(error.message, `MCP error ${code}: ${message}`);
        return true;
    });
}

// open() starts a server on a fresh library and connects a client; it resolves with
// { session, storageDirectory, clientName, shutDown } where shutDown() closes the session and
// asserts that the server ended in order.
export function describeLibraryWalkthrough({ title, transportKind, open }) {
    describe(title, { timeout: 120000 }, () => {
        let session;
        let client;
        let storageDirectory;
        let clientName;
        let shutDown;
        let closed = false;

        // What the journal must hold at the end: calls it counts and the changes it lists.
        let journaledCallCount = 0;
        const expectedActivities = [];

        // Library state that later steps refer to.
        const ids = {};
        let keynote;
        let draft;
        let copy;

        async function callTool(name, args) {
            const result = await client.callTool({ name, arguments: args });
            const known = toolNames.includes(name);
            if (readToolNames.has(name) || (known && result.isError === false)) {
                journaledCallCount += 1;
            }
            return result;
        }

        async function callToolOK(name, args) {
            const result = await callTool(name, args);
            assert.equal(result.isError, false, `${name} failed: ${result.content?.[0]?.text}`);
            assert.equal(result.content.length, 1);
            assert.equal(result.content[0].type, 'text');
            assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
            return result.structuredContent;
        }

        function keynotesFolder(scriptCount) {
            return {
                id: ids.keynotes, name: 'Keynotes', symbol: 'mic', accent_hex: '#0EA5E9',
                sort_order: 0, script_count: scriptCount,
            };
        }

        function expectActivity(action, scriptID, detail, hasSnapshot) {
            expectedActivities.push({ action, scriptID, detail, hasSnapshot });
        }

        before(async () => {
            ({ session, storageDirectory, clientName, shutDown } = await open());
            client = session.client;
        });

        after(async () => {
            if (!closed && shutDown) {
                await shutDown().catch(() => {});
            }
            await removeLibraryDirectory(storageDirectory);
        });

        it('initialize negotiates a supported protocol version and reports the server', () => {
            // The SDK asks for a newer version than the server knows; the server answers its latest.
            assert.equal(session.initializeResult.protocolVersion, '2025-06-18');
            assert.deepEqual(client.getServerVersion(), {
                name: 'morvane',
                title: 'Morvane Teleprompter',
                version: '1.2.0',
            });
            assert.deepEqual(client.getServerCapabilities(), {
                tools: { listChanged: false },
                resources: { subscribe: false, listChanged: false },
                prompts: { listChanged: false },
            });
            const instructions = client.getInstructions();
            assert.equal(instructions.length, 931);
            const lines = instructions.split('\n');
            assert.equal(lines.length, 9);
            assert.equal(lines[0], instructionsFirstLine);
            assert.equal(lines[1], '');
            assert.equal(lines[2], 'Morvane Script Formatting Rules:');
        });

        it('ping is answered', async () => {
            assert.deepEqual(await client.ping(), {});
        });

        it('tools/list gives the 17 tools in catalogue order with their hints and schemas', async () => {
            const { tools, nextCursor } = await client.listTools();
            assert.equal(nextCursor, undefined);
            assert.deepEqual(tools.map((tool) => tool.name), toolNames);

            const byName = Object.fromEntries(tools.map((tool) => [tool.name, tool]));
            const destructive = new Set(['trash_script', 'delete_folder']);
            const notIdempotent = new Set(['create_script', 'edit_script', 'duplicate_script', 'create_folder']);
            for (const tool of tools) {
                assert.deepEqual(Object.keys(tool).sort(),
                    ['annotations', 'description', 'inputSchema', 'name'], tool.name);
                assert.deepEqual(tool.annotations, {
                    readOnlyHint: readToolNames.has(tool.name),
                    destructiveHint: destructive.has(tool.name),
                    idempotentHint: !notIdempotent.has(tool.name),
                    openWorldHint: false,
                }, tool.name);
                assert.equal(tool.inputSchema.type, 'object', tool.name);
                for (const required of tool.inputSchema.required) {
                    assert.ok(required in tool.inputSchema.properties, `${tool.name} requires unknown ${required}`);
                }
            }

            const requiredCases = [
                { tool: 'list_scripts', required: [] },
                { tool: 'search_scripts', required: ['query'] },
                { tool: 'create_script', required: ['title', 'body'] },
                { tool: 'update_script', required: ['script_id'] },
                { tool: 'edit_script', required: ['operation'] },
                { tool: 'create_folder', required: ['name'] },
                { tool: 'rename_folder', required: ['new_name'] },
                { tool: 'delete_folder', required: [] },
            ];
            for (const c of requiredCases) {
                assert.deepEqual(byName[c.tool].inputSchema.required, c.required, c.tool);
            }

            assert.deepEqual(byName.list_folders.inputSchema, { type: 'object', properties: {}, required: [] });
            assert.deepEqual(byName.edit_script.inputSchema.properties.operation, {
                type: 'string',
                description: 'Type of surgical edit to apply.',
                enum: ['replace_text', 'append_text', 'prepend_text', 'replace_section'],
            });
            assert.deepEqual(byName.move_script.inputSchema.properties.folder_id, {
                type: ['string', 'null'],
                description: "Target folder UUID, or null/'unfiled'.",
            });
            assert.deepEqual(byName.create_script.inputSchema.properties.target_wpm, {
                type: 'integer',
                description: 'Target speaking pace in WPM (60\u2013260, default 145).',
            });
            assert.equal(byName.pin_script.description, 'Pin or unpin a script in Morvane.');
        });

        it('resources, the resource template and the prompts are listed', async () => {
            const { resources } = await client.listResources();
            assert.deepEqual(resources, [
                {
                    uri: 'morvane://library/summary',
                    name: 'Morvane Library Summary',
                    description: 'Overview of Morvane script/folder counts and formatting syntax.',
                    mimeType: 'application/json',
                },
                {
                    uri: 'morvane://folders',
                    name: 'Morvane Folders',
                    description: 'All script folders and counts.',
                    mimeType: 'application/json',
                },
                {
                    uri: 'morvane://scripts',
                    name: 'Morvane Scripts',
                    description: 'Index of all active teleprompter scripts.',
                    mimeType: 'application/json',
                },
            ]);

            const { resourceTemplates } = await client.listResourceTemplates();
            assert.deepEqual(resourceTemplates, [{
                uriTemplate: 'morvane://scripts/{id}',
                name: 'Morvane Script Document',
                description: 'Full Markdown content of a specific Morvane teleprompter script.',
                mimeType: 'text/markdown',
            }]);

            const { prompts } = await client.listPrompts();
            assert.deepEqual(prompts.map((prompt) => prompt.name), ['write_teleprompter_script', 'polish_for_delivery']);
            assert.equal(prompts[0].description,
                'Write a spoken-word script formatted for Morvane with # Section markers, [stage cues], **emphasis**, and verified duration.');
            assert.deepEqual(prompts[0].arguments.map(({ name, required }) => [name, required]), [
                ['topic', true], ['duration_seconds', false], ['tone', false], ['folder', false],
            ]);
            assert.deepEqual(prompts[1].arguments, [
                { name: 'script_id', description: 'Script UUID or title to polish.', required: true },
                { name: 'target_duration_seconds', description: 'Optional target speaking length in seconds.', required: false },
            ]);
        });

        it('a fresh library lists no folders and no scripts', async () => {
            assert.deepEqual(await callToolOK('list_folders', {}), {
                count: 0, unfiled_script_count: 0, trashed_script_count: 0, folders: [],
            });
            assert.deepEqual(await callToolOK('list_scripts', {}), { count: 0, scripts: [] });
        });

        it('create_folder stores the trimmed name with the given symbol and colour', async () => {
            const folder = await callToolOK('create_folder', {
                name: '  Keynotes  ',
                symbol: 'mic',
                accent_hex: '#0EA5E9',
            });
            assert.match(folder.id, uuidPattern);
            assert.deepEqual(folder, {
                id: folder.id, name: 'Keynotes', symbol: 'mic', accent_hex: '#0EA5E9', sort_order: 0,
            });
            ids.keynotes = folder.id;
            expectActivity('createdFolder', null, null, false);
        });

        it('create_script files a script into a folder named in another case', async () => {
            keynote = await callToolOK('create_script', {
                title: 'Launch Keynote',
                body: keynoteBody,
                folder_name: 'keynotes',
                target_wpm: 150,
                pinned: true,
            });
            assert.match(keynote.id, uuidPattern);
            assertDates(keynote);
            assert.equal(keynote.created_at, keynote.updated_at);
            assert.equal(resolve(keynote.markdown_mirror_path, '..', '..'), resolve(storageDirectory));
            assert.deepEqual(keynote, {
                id: keynote.id,
                title: 'Launch Keynote',
                raw_title: 'Launch Keynote',
                body: keynoteBody,
                is_pinned: true,
                is_trashed: false,
                target_wpm: 150,
                spoken_word_count: 14,
                estimated_duration: '0:06',
                stage_cue_count: 2,
                sections: keynoteSections,
                created_at: keynote.created_at,
                updated_at: keynote.updated_at,
                folder_id: ids.keynotes,
                folder_name: 'Keynotes',
                markdown_mirror_path: keynote.markdown_mirror_path,
            });
            assert.ok(existsSync(keynote.markdown_mirror_path), `no mirror at ${keynote.markdown_mirror_path}`);
            ids.keynote = keynote.id;
            expectActivity('createdScript', ids.keynote, '14 words', false);
        });

        it('create_script creates a missing folder, clamps the pace and titles an untitled script from its body', async () => {
            draft = await callToolOK('create_script', {
                title: '',
                body: draftBody,
                folder_name: 'Drafts',
                create_folder_if_missing: true,
                target_wpm: 1000,
                open_in_morvane: true,
            });
            assert.match(draft.folder_id, uuidPattern);
            assert.notEqual(draft.folder_id, ids.keynotes);
            assert.deepEqual(draft, {
                id: draft.id,
                title: draftBody,
                raw_title: '',
                body: draftBody,
                is_pinned: false,
                is_trashed: false,
                target_wpm: 260,
                spoken_word_count: 6,
                estimated_duration: '0:01',
                stage_cue_count: 0,
                sections: [],
                created_at: draft.created_at,
                updated_at: draft.updated_at,
                folder_id: draft.folder_id,
                folder_name: 'Drafts',
                markdown_mirror_path: draft.markdown_mirror_path,
            });
            ids.draft = draft.id;
            ids.drafts = draft.folder_id;
            expectActivity('createdScript', ids.draft, '6 words', false);

            assert.deepEqual(await callToolOK('list_folders', {}), {
                count: 2,
                unfiled_script_count: 0,
                trashed_script_count: 0,
                folders: [
                    keynotesFolder(1),
                    {
                        id: ids.drafts, name: 'Drafts', symbol: 'folder', accent_hex: '#D97706',
                        sort_order: 1, script_count: 1,
                    },
                ],
            });
        });

        it('list_scripts filters by folder, pin and limit with pinned scripts first', async () => {
            const all = await callToolOK('list_scripts', {});
            assert.deepEqual(all, {
                count: 2,
                scripts: [summaryFromDetail(keynote, keynotePreview), summaryFromDetail(draft, draftBody)],
            });

            const cases = [
                { name: 'folder name in upper case', args: { folder_name: 'DRAFTS' }, expected: ['draft'] },
                { name: 'folder id in lower case', args: { folder_id: ids.keynotes.toLowerCase() }, expected: ['keynote'] },
                { name: 'unfiled', args: { folder_id: 'unfiled' }, expected: [] },
                { name: 'pinned only', args: { pinned_only: true }, expected: ['keynote'] },
                { name: 'limit', args: { limit: 1 }, expected: ['keynote'] },
                { name: 'limit zero is no limit', args: { limit: 0 }, expected: ['keynote', 'draft'] },
            ];
            for (const c of cases) {
                const listed = await callToolOK('list_scripts', c.args);
                assert.deepEqual(listed.scripts.map((script) => script.id), c.expected.map((key) => ids[key]), c.name);
                assert.equal(listed.count, c.expected.length, c.name);
            }
        });

        it('search_scripts matches titles and bodies case-insensitively, latest first', async () => {
            const cases = [
                { query: '  PRODUCT ', echoed: 'PRODUCT', expected: ['keynote'] },
                { query: 'demo', echoed: 'demo', expected: ['draft'] },
                { query: 'launch keynote', echoed: 'launch keynote', expected: ['keynote'] },
                { query: 'e', echoed: 'e', expected: ['draft', 'keynote'] },
                { query: 'teleprompter', echoed: 'teleprompter', expected: [] },
            ];
            for (const c of cases) {
                const found = await callToolOK('search_scripts', { query: c.query });
                assert.equal(found.query, c.echoed, c.query);
                assert.equal(found.count, c.expected.length, c.query);
                assert.deepEqual(found.scripts.map((script) => script.id), c.expected.map((key) => ids[key]), c.query);
            }
            const { scripts } = await callToolOK('search_scripts', { query: 'ships soon' });
            assert.deepEqual(scripts, [summaryFromDetail(keynote, keynotePreview)]);
        });

        it('get_script finds a script by lower-case id and by title in another case', async () => {
            assert.deepEqual(await callToolOK('get_script', { script_id: ` ${ids.keynote.toLowerCase()} ` }), keynote);
            assert.deepEqual(await callToolOK('get_script', { title: 'LAUNCH KEYNOTE' }), keynote);
            assert.deepEqual(await callToolOK('get_script', { title: draftBody.toUpperCase() }), draft);
        });

        it('analyze_script measures draft text and stored scripts', async () => {
            const cases = [
                {
                    name: 'draft text, pace below the range',
                    args: { text: 'One two three four five.', target_wpm: 30 },
                    expected: {
                        spoken_word_count: 5, stage_cue_count: 0, section_count: 0, target_wpm: 60,
                        estimated_duration_seconds: 5, estimated_duration_formatted: '0:05', sections: [],
                    },
                },
                {
                    name: 'draft text wins over a script id',
                    args: { text: '# Hook\nHello there [smile]', script_id: '00000000-0000-4000-8000-000000000000' },
                    expected: {
                        spoken_word_count: 2, stage_cue_count: 1, section_count: 1, target_wpm: 145,
                        estimated_duration_seconds: 0.8, estimated_duration_formatted: '0:01',
                        sections: [{ title: 'Hook', level: 1, word_index: 0, line_number: 1 }],
                    },
                },
                {
                    name: 'stored script at its own pace',
                    args: { script_id: ids.keynote },
                    expected: {
                        spoken_word_count: 14, stage_cue_count: 2, section_count: 3, target_wpm: 150,
                        estimated_duration_seconds: 5.6, estimated_duration_formatted: '0:06',
                        sections: keynoteSections, title: 'Launch Keynote', script_id: ids.keynote,
                    },
                },
                {
                    name: 'stored script by title at a given pace',
                    args: { title: 'launch keynote', target_wpm: 100 },
                    expected: {
                        spoken_word_count: 14, stage_cue_count: 2, section_count: 3, target_wpm: 100,
                        estimated_duration_seconds: 8.4, estimated_duration_formatted: '0:08',
                        sections: keynoteSections, title: 'Launch Keynote', script_id: ids.keynote,
                    },
                },
            ];
            for (const c of cases) {
                assert.deepEqual(await callToolOK('analyze_script', c.args), c.expected, c.name);
            }
        });

        it('update_script changes the title and pace and keeps the rest', async () => {
            const updated = await callToolOK('update_script', {
                script_id: ids.keynote,
                title: 'Launch Keynote v2',
                target_wpm: 140,
            });
            assertDates(updated);
            assert.ok(updated.updated_at >= keynote.updated_at);
            assert.equal(updated.created_at, keynote.created_at);
            assert.deepEqual(updated, {
                ...keynote,
                title: 'Launch Keynote v2',
                raw_title: 'Launch Keynote v2',
                target_wpm: 140,
                estimated_duration: '0:06',
                updated_at: updated.updated_at,
                markdown_mirror_path: updated.markdown_mirror_path,
            });
            keynote = updated;
            expectActivity('updatedScript', ids.keynote, '14 words', true);
        });

        it('edit_script replaces a section named in another case', async () => {
            const edited = await callToolOK('edit_script', {
                script_id: ids.keynote,
                operation: 'replace_section',
                section_title: 'closing',
                new_content: 'Thanks for watching, see you soon. [smile]\n',
            });
            assert.deepEqual(edited, {
                ...keynote,
                body: editedKeynoteBody,
                spoken_word_count: 17,
                estimated_duration: '0:07',
                updated_at: edited.updated_at,
            });
            assert.ok(edited.updated_at >= keynote.updated_at);
            keynote = edited;
            expectActivity('editedScript', ids.keynote, 'updated section "closing"', true);
        });

        it('duplicate_script copies body, pace and folder under a new title', async () => {
            copy = await callToolOK('duplicate_script', {
                script_id: ids.keynote,
                new_title: '  Launch Keynote Rehearsal ',
            });
            assert.match(copy.id, uuidPattern);
            assert.notEqual(copy.id, ids.keynote);
            assert.equal(copy.created_at, copy.updated_at);
            assert.deepEqual(copy, {
                ...keynote,
                id: copy.id,
                title: 'Launch Keynote Rehearsal',
                raw_title: 'Launch Keynote Rehearsal',
                is_pinned: false,
                created_at: copy.created_at,
                updated_at: copy.updated_at,
                markdown_mirror_path: copy.markdown_mirror_path,
            });
            assert.notEqual(copy.markdown_mirror_path, keynote.markdown_mirror_path);
            ids.copy = copy.id;
            expectActivity('duplicatedScript', ids.copy, null, false);
        });

        it('move_script with a null folder_id unfiles the script', async () => {
            const moved = await callToolOK('move_script', { script_id: ids.copy, folder_id: null });
            assert.deepEqual(moved, {
                ...summaryFromDetail(copy, keynotePreview),
                folder_id: null,
                folder_name: null,
                updated_at: moved.updated_at,
            });
            expectActivity('movedScript', ids.copy, 'to All Scripts (Unfiled)', true);
        });

        it('pin_script without pinned toggles the pin of a script named by its display title', async () => {
            const pinned = await callToolOK('pin_script', { title: draftBody.toLowerCase() });
            assert.equal(pinned.id, ids.draft);
            assert.equal(pinned.is_pinned, true);
            assert.equal(pinned.folder_id, ids.drafts);
            expectActivity('pinnedScript', ids.draft, 'pinned', true);
        });

        it('trash_script moves a script to Recently Deleted', async () => {
            assert.deepEqual(await callToolOK('trash_script', { script_id: ids.copy }), {
                id: ids.copy,
                title: 'Launch Keynote Rehearsal',
                is_trashed: true,
                message: 'Moved to Recently Deleted. You can restore it anytime with restore_script or inside Morvane.',
            });
            expectActivity('trashedScript', ids.copy, 'recoverable in Recently Deleted', true);

            const folders = await callToolOK('list_folders', {});
            assert.equal(folders.trashed_script_count, 1);
            assert.equal(folders.unfiled_script_count, 0);
            const listed = await callToolOK('list_scripts', {});
            assert.deepEqual(listed.scripts.map((script) => script.id).sort(), [ids.keynote, ids.draft].sort());
            const withTrash = await callToolOK('list_scripts', { include_trashed: true });
            assert.ok(withTrash.scripts.some((script) => script.id === ids.copy && script.is_trashed));

            const trashed = await callToolOK('get_script', { script_id: ids.copy });
            assert.equal(trashed.is_trashed, true);
            assert.equal('markdown_mirror_path' in trashed, false);
        });

        it('mistakes a client makes come back as tool errors and change nothing', async () => {
            const cases = [
                {
                    tool: 'trash_script', args: { script_id: ids.copy },
                    message: 'Script "Launch Keynote Rehearsal" is in Recently Deleted. Call restore_script first.',
                },
                { tool: 'get_script', args: { script_id: 'not-a-uuid' }, message: 'Invalid script_id UUID: not-a-uuid' },
                {
                    tool: 'get_script', args: { script_id: '00000000-0000-4000-8000-000000000000' },
                    message: 'No script found with id 00000000-0000-4000-8000-000000000000.',
                },
                {
                    tool: 'update_script', args: { title: 'Launch Keynote Rehearsal', body: 'x' },
                    message: 'No script found with title "Launch Keynote Rehearsal".',
                },
                { tool: 'search_scripts', args: { query: '   ' }, message: 'Missing required parameter: query' },
                {
                    tool: 'create_folder', args: { name: 'keynotes' },
                    message: `A folder named "Keynotes" already exists (id: ${ids.keynotes}).`,
                },
                {
                    tool: 'edit_script',
                    args: { script_id: ids.keynote, operation: 'replace_text', old_text: 'no such words', new_text: 'x' },
                    message: 'Could not find old_text in script "Launch Keynote v2".',
                },
                {
                    tool: 'move_script', args: { script_id: ids.keynote, folder_name: 'Nowhere' },
                    message: 'No folder named "Nowhere". Pass create_folder_if_missing: true or call create_folder first.',
                },
                { tool: 'delete_folder', args: {}, message: 'Provide folder_id or folder_name.' },
                { tool: 'delete_script', args: { script_id: ids.keynote }, message: 'Unknown tool: delete_script' },
            ];
            for (const c of cases) {
                const result = await callTool(c.tool, c.args);
                assert.deepEqual(result, { content: [{ type: 'text', text: c.message }], isError: true }, c.tool);
            }

            assert.deepEqual(await callToolOK('get_script', { script_id: ids.keynote }), keynote);
            assert.equal((await callToolOK('list_folders', {})).count, 2);
        });

        it('restore_script brings the script back, still unfiled', async () => {
            const restored = await callToolOK('restore_script', { script_id: ids.copy });
            assert.equal(restored.id, ids.copy);
            assert.equal(restored.is_trashed, false);
            assert.equal(restored.folder_id, null);
            assert.equal(restored.preview, keynotePreview);
            expectActivity('restoredScript', ids.copy, null, true);
        });

        it('open_script asks the workspace to select a script', async () => {
            assert.deepEqual(await callToolOK('open_script', { script_id: ids.draft }), {
                id: ids.draft,
                title: draftBody,
                opened_in_workspace: true,
                note: 'Sent selection request to Morvane workspace (does not start the teleprompter overlay).',
            });
            expectActivity('openedScript', ids.draft, 'selected in workspace', false);
        });

        it('rename_folder renames a folder found by name', async () => {
            assert.deepEqual(await callToolOK('rename_folder', { folder_name: 'drafts', new_name: ' Ideas ' }), {
                id: ids.drafts,
                old_name: 'Drafts',
                name: 'Ideas',
            });
            expectActivity('renamedFolder', null, 'from "Drafts"', false);
            const { scripts } = await callToolOK('list_scripts', { folder_name: 'Ideas' });
            assert.deepEqual(scripts.map((script) => [script.id, script.folder_name]), [[ids.draft, 'Ideas']]);
        });

        it('delete_folder keeps the folder\u2019s scripts as unfiled', async () => {
            assert.deepEqual(await callToolOK('delete_folder', { folder_id: ids.drafts }), {
                deleted_folder: 'Ideas',
                unfiled_script_count: 1,
                message: 'Folder removed. All 1 script(s) remain safe in All Scripts.',
            });
            expectActivity('deletedFolder', null, '1 scripts kept in All Scripts', false);

            assert.deepEqual(await callToolOK('list_folders', {}), {
                count: 1,
                unfiled_script_count: 2,
                trashed_script_count: 0,
                folders: [keynotesFolder(1)],
            });
            const listed = await callToolOK('list_scripts', {});
            assert.deepEqual(listed.scripts.map((script) => script.id), [ids.draft, ids.keynote, ids.copy]);
            const unfiledDraft = listed.scripts[0];
            assert.equal(unfiledDraft.folder_id, null);
            assert.equal(unfiledDraft.folder_name, null);
            assert.equal(unfiledDraft.is_pinned, true);
        });

        it('every resource reads with its MIME type and the library as the tools see it', async () => {
            const summary = await client.readResource({ uri: 'morvane://library/summary' });
            assert.equal(summary.contents.length, 1);
            assert.equal(summary.contents[0].uri, 'morvane://library/summary');
            assert.equal(summary.contents[0].mimeType, 'application/json');
            const summaryObject = JSON.parse(summary.contents[0].text);
            assert.equal(resolve(summaryObject.storage_directory), resolve(storageDirectory));
            assert.deepEqual(summaryObject, {
                storage_directory: summaryObject.storage_directory,
                active_script_count: 3,
                pinned_script_count: 2,
                trashed_script_count: 0,
                folder_count: 1,
                total_spoken_words: 17 + 6 + 17,
                formatting_tips: {
                    section_heading: '# Section Title',
                    stage_cue: '[pause], [smile], [breathe]',
                    emphasis: '**emphasized phrase**',
                },
            });

            const folders = await client.readResource({ uri: 'morvane://folders' });
            assert.equal(folders.contents[0].mimeType, 'application/json');
            assert.deepEqual(JSON.parse(folders.contents[0].text), await callToolOK('list_folders', {}));

            const index = await client.readResource({ uri: 'morvane://scripts' });
            assert.equal(index.contents[0].mimeType, 'application/json');
            const indexObject = JSON.parse(index.contents[0].text);
            assert.deepEqual(Object.keys(indexObject), ['scripts']);
            // Latest change first, pins not considered: the restored copy, the pinned draft, the keynote.
            assert.deepEqual(indexObject.scripts.map((script) => script.id), [ids.copy, ids.draft, ids.keynote]);
            assert.deepEqual(indexObject.scripts, (await callToolOK('search_scripts', { query: 'e' })).scripts);

            const documents = [
                {
                    uri: `morvane://scripts/${ids.keynote.toLowerCase()}`,
                    text: `# Launch Keynote v2\n\n<!-- folder: Keynotes | target_wpm: 140 -->\n\n${editedKeynoteBody}`,
                },
                {
                    uri: `morvane://scripts/${ids.draft}`,
                    text: `# ${draftBody}\n\n<!-- target_wpm: 260 -->\n\n${draftBody}`,
                },
            ];
            for (const d of documents) {
                const { contents } = await client.readResource({ uri: d.uri });
                assert.deepEqual(contents, [{ uri: d.uri, mimeType: 'text/markdown', text: d.text }], d.uri);
            }
        });

        it('a resource that does not exist is a JSON-RPC invalid-params error', async () => {
            const cases = [
                { uri: 'morvane://nothing', message: 'Unknown resource URI: morvane://nothing' },
                { uri: 'MORVANE://folders', message: 'Unknown resource URI: MORVANE://folders' },
                { uri: 'morvane://scripts/{id}', message: 'Script not found for URI: morvane://scripts/{id}' },
                {
                    uri: 'morvane://scripts/00000000-0000-4000-8000-000000000000',
                    message: 'Script not found for URI: morvane://scripts/00000000-0000-4000-8000-000000000000',
                },
            ];
            for (const c of cases) {
                await assertRejectsWith(client.readResource({ uri: c.uri }), -32602, c.message);
            }
        });

        it('both prompts render their texts from the arguments or their defaults', async () => {
            const writeDescription = 'Draft a Morvane-formatted teleprompter script with verified timing.';
            const polishDescription = 'Polish an existing Morvane script for natural spoken delivery.';
            const cases = [
                {
                    name: 'write_teleprompter_script',
                    arguments: {
                        topic: 'the spring product launch',
                        duration_seconds: '120',
                        tone: 'warm & executive',
                        folder: 'Keynotes',
                    },
                    description: writeDescription,
                    text: writePromptText({
                        topic: 'the spring product launch',
                        duration: '120',
                        tone: 'warm & executive',
                        folderSentence: 'Save it into the "Keynotes" folder.',
                    }),
                },
                {
                    name: 'write_teleprompter_script',
                    arguments: {},
                    description: writeDescription,
                    text: writePromptText({
                        topic: "the user's topic",
                        duration: '90',
                        tone: 'conversational, confident, and clear',
                        folderSentence: 'Choose an appropriate existing folder (check `list_folders`) or leave it in All Scripts.',
                    }),
                },
                {
                    name: 'polish_for_delivery',
                    arguments: { script_id: ids.keynote, target_duration_seconds: '75' },
                    description: polishDescription,
                    text: polishPromptText({
                        script: ids.keynote,
                        lengthSentence: 'Aim for roughly 75 seconds of spoken read time.',
                    }),
                },
                {
                    name: 'polish_for_delivery',
                    arguments: { script_id: 'Launch Keynote v2' },
                    description: polishDescription,
                    text: polishPromptText({
                        script: 'Launch Keynote v2',
                        lengthSentence: 'Preserve the core length while tightening wordy phrases.',
                    }),
                },
            ];
            for (const c of cases) {
                const prompt = await client.getPrompt({ name: c.name, arguments: c.arguments });
                assert.deepEqual(prompt, {
                    description: c.description,
                    messages: [{ role: 'user', content: { type: 'text', text: c.text } }],
                }, `${c.name} ${JSON.stringify(c.arguments)}`);
            }

            await assertRejectsWith(client.getPrompt({ name: 'Write_Teleprompter_Script' }), -32602,
                'Unknown prompt: Write_Teleprompter_Script');
        });

        it('the journal holds the client, its tool calls and every change with its snapshot', async () => {
            const journal = await readJournal(storageDirectory);
            assert.equal(journal.connectedClients.length, 1);
            const [record] = journal.connectedClients;
            assert.equal(record.clientName, clientName);
            assert.equal(record.normalizedKey, clientName.toLowerCase());
            assert.equal(record.clientVersion, clientVersion);
            assert.equal(record.transport, transportKind);
            assert.equal(record.toolCallCount, journaledCallCount);

            const activities = [...journal.recentActivities].reverse();
            for (const entry of activities) {
                assert.equal(entry.clientName, clientName);
                assert.equal(entry.transport, transportKind);
                assert.equal(entry.wasReverted, false);
            }
            assert.deepEqual(activities.map((entry) => ({
                action: entry.action,
                scriptID: entry.scriptID ?? null,
                detail: entry.detail ?? null,
                hasSnapshot: typeof entry.snapshotID === 'string',
            })), expectedActivities);

            // The snapshot of the update holds the script as it was before: undo restores the old title.
            const snapshots = JSON.parse(await readFile(join(storageDirectory, 'mcp-snapshots.json'), 'utf8'));
            const update = activities.find((entry) => entry.action === 'updatedScript');
            const snapshot = snapshots.find((candidate) => candidate.id === update.snapshotID);
            assert.ok(snapshot, 'the update names a snapshot that is not stored');
            assert.equal(snapshot.scriptID, ids.keynote);
            assert.equal(snapshot.previousDocument.title, 'Launch Keynote');
            assert.equal(snapshot.previousDocument.targetWPM, 150);
        });

        it('the client saw no transport or protocol error and the server ends in order', async () => {
            assert.deepEqual(session.errors.map(String), []);
            closed = true;
            await shutDown();
        });
    });
}

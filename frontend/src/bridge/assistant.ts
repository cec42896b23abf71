// Records and client functions of the AI assistant views: the property's
// action plan and the chat over its pages. Lists the back end sends as null
// (or leaves out) arrive here as empty lists.
import { call } from './index';
import { withLists } from './decode';

// A screen of the application ("app", route) or a page of the site ("page",
// url and, when the page is stored, result_id).
export interface ActionPlanSource {
  kind: 'app' | 'page' | string;
  route?: string;
  url?: string;
  label?: string;
  result_id?: string;
}

export interface ActionPlanItem {
  title: string;
  details?: string;
  sources: ActionPlanSource[];
}

export interface ActionPlanSection {
  title: string;
  items: ActionPlanItem[];
}

export interface PropertyActionPlan {
  property_id: number;
  property_name: string;
  summary: string;
  sections: ActionPlanSection[];
  generated_at?: string;
}

// One earlier turn of a chat: "assistant" marks the model's answers.
export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

export function decodeActionPlan(v: unknown): PropertyActionPlan {
  const plan = withLists<PropertyActionPlan>(v, ['sections']);
  plan.sections = plan.sections.map((s) => {
    const section = withLists<ActionPlanSection>(s, ['items']);
    section.items = section.items.map((i) => withLists<ActionPlanItem>(i, ['sources']));
    return section;
  });
  return plan;
}

// The plan kept for the property (up to 15 minutes in memory, 24 hours on
// disk) unless forceRefresh, else a new one from the model.
export const GetPropertyActionPlan = async (propertyID: number, forceRefresh: boolean) =>
  decodeActionPlan(await call('GetPropertyActionPlan', propertyID, forceRefresh));

// The answer (Markdown) to question, given the conversation so far.
export const ChatWithPages = (propertyID: number, question: string, history: ChatMessage[]) =>
  call<string>('ChatWithPages', propertyID, question, history);


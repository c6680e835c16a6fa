// A row of tab buttons; the caller renders the chosen tab's content.

interface Tab<T extends string> {
  id: T;
  label: string;
  count?: number;
}

interface Props<T extends string> {
  tabs: Tab<T>[];
  active: T;
  onSelect(id: T): void;
}

export function Tabs<T extends string>({ tabs, active, onSelect }: Props<T>) {
  return (
    <div class="tabs" role="tablist">
      {tabs.map((tab) => (
        <button
          type="button"
          role="tab"
          key={tab.id}
          aria-selected={tab.id === active}
          class={'tab' + (tab.id === active ? ' active' : '')}
          onClick={() => onSelect(tab.id)}
        >
          {tab.label}
          {tab.count !== undefined && <span class="tab-count">{tab.count}</span>}
        </button>
      ))}
    </div>
  );
}
